// SPDX-License-Identifier: MIT
// A copy of the built box in a program folder of its own, started as a
// player would start it, with a home, data and runtime folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"

namespace box::test {

class InstalledBoxTest : public testing::Test {
 protected:
  InstalledBoxTest() {
    MakeProgramFolder(prog_, ProgramPages::kInstalled);
    std::filesystem::copy_file(
        std::filesystem::path(BOX_PROGRAM_DIR) / "di_rar", prog_ / "di_rar");
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
  }

  // Nothing listens on the site's API port in these tests that matters: the
  // box shows its sign-in window whether or not the server answers.
  std::map<std::string, std::string> Env() const {
    const std::string home = (dir_ / "home").string();
    return {{"HOME", home},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"LOCALAPPDATA", home + "/local"},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }

  TempDir dir_;
  std::filesystem::path prog_ = dir_ / "prog";
  std::filesystem::path runtime_ = dir_ / "run";
};

}  // namespace box::test
