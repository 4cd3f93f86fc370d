// SPDX-License-Identifier: MIT
#include "base/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The log holds the player's addresses and what pages print: the owner
// alone may read it, also when an older run left it readable by others.
std::FILE* OpenLogFile(const std::string& path, int flags, const char* mode) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
  if (fd < 0) return nullptr;
  if ((flags & O_TRUNC) != 0) ::fchmod(fd, 0600);
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

}  // namespace

void OpenRunLog(const std::filesystem::path& path) {
  LogPath() = path.string();
  if (std::FILE* f = OpenLogFile(LogPath(), O_TRUNC, "wb")) std::fclose(f);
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
  std::FILE* f = OpenLogFile(path, O_APPEND, "ab");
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
