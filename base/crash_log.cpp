// SPDX-License-Identifier: MIT
#include "base/crash_log.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/program_dir.h"
#include "base/utf16.h"
#include "platform/crash_handler.h"

namespace box {
namespace {

namespace fs = std::filesystem;

fs::path Folder() { return ProgramDir() / "crashlogs"; }

// The "*.log" entries of the folder that are not folders, in listing order.
std::vector<fs::directory_entry> ListCrashLogs() {
  std::vector<fs::directory_entry> logs;
  std::error_code ec;
  for (fs::directory_iterator it(Folder(), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code dir_ec;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0 ||
        it->is_directory(dir_ec))
      continue;
    logs.push_back(*it);
  }
  return logs;
}

}  // namespace

std::string CrashLogFolder() { return Folder().string(); }

int CrashLogCount() { return static_cast<int>(ListCrashLogs().size()); }

// Logs whose write time cannot be read are skipped. The strict comparison keeps the earlier-listed
// log on a tie.
std::string LatestCrashStamp() {
  std::optional<fs::file_time_type> newest_time;
  std::string newest;
  for (const fs::directory_entry& entry : ListCrashLogs()) {
    std::error_code ec;
    fs::file_time_type time = entry.last_write_time(ec);
    if (ec) continue;
    if (!newest_time || time > *newest_time) {
      newest_time = time;
      newest = entry.path().filename().string();
    }
  }
  // With no log, newest is empty, and so are the stem and the result. The cut counts UTF-16 units,
  // not UTF-8 bytes, so "abcdefghijkl.log" becomes "abcdefghij" and multibyte characters each
  // count once.
  std::string stem = newest.substr(0, newest.find('.'));
  std::u16string wide = Utf8ToWide(stem);
  return wide.size() > 10 ? WideToUtf8(wide.substr(0, 10)) : stem;
}

void InstallCrashFilter() {
  platform::InstallCrashHandlers(Folder(), kCefVersion);
}

}  // namespace box
