// SPDX-License-Identifier: MIT
#include "base/program_dir.h"

#include "platform/process_info.h"

namespace box {
namespace {

std::filesystem::path& Storage() {
  static std::filesystem::path dir = [] {
    std::string exe = platform::ExecutablePath();
    // Cut at the last separator; a name without one is used whole.
    size_t cut = exe.find_last_of('/');
    return std::filesystem::path(cut == std::string::npos ? exe
                                                          : exe.substr(0, cut));
  }();
  return dir;
}

}  // namespace

const std::filesystem::path& ProgramDir() { return Storage(); }

void SetProgramDirForTest(const std::filesystem::path& dir) { Storage() = dir; }

}  // namespace box
