// SPDX-License-Identifier: MIT
#include "app/run_log.h"

#include <cstdio>
#include <string>
#include <vector>

namespace box {
namespace {

// Set once during start-up; read-only afterwards.
std::string& LogPath() {
  static std::string path;
  return path;
}

// Main thread only.
std::vector<std::string>& HeldLines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

void OpenRunLog(const std::filesystem::path& path) {
  LogPath() = path.string();
  if (std::FILE* f = std::fopen(LogPath().c_str(), "wb")) std::fclose(f);
}

void AttachRunLog(const std::filesystem::path& path) {
  LogPath() = path.string();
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

void LogLineSoon(std::string_view text) {
  if (LogPath().empty()) {
    HeldLines().emplace_back(text);
    return;
  }
  LogLine(text);
}

void WriteHeldLines() {
  std::vector<std::string> lines;
  lines.swap(HeldLines());
  for (const std::string& line : lines) LogLine(line);
}

}  // namespace box
