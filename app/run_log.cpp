// SPDX-License-Identifier: MIT
#include "app/run_log.h"

#include <cstdio>
#include <string>

namespace box {
namespace {

// Set once during start-up; read-only afterwards.
std::string& LogPath() {
  static std::string path;
  return path;
}

}  // namespace

void OpenRunLog(const std::filesystem::path& path) {
  LogPath() = path.string();
  if (std::FILE* f = std::fopen(LogPath().c_str(), "wb")) std::fclose(f);
}

void LogLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  const std::string& path = LogPath();
  if (path.empty()) return;
  // Append mode: another process started from the same folder may write too.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

}  // namespace box
