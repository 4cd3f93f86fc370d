// SPDX-License-Identifier: MIT
#include "base/run_log.h"

#include <fcntl.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/stderr_capture.h"

namespace box {
namespace {

// Lines held before the log opens are bounded: a start-up step that logs
// without end must not grow the process.
constexpr size_t kMaxHeldLines = 1000;

enum class LogState { kNotOpen, kOpen, kNowhere };

// Everything below is guarded by Mutex().
struct RunLog {
  LogState state = LogState::kNotOpen;
  std::string path;
  std::vector<std::string> held;
  bool full = false;  // the full line has been written; drop the rest
};

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

RunLog& Log() {
  static RunLog log;
  return log;
}

// Appends one line; the caller holds the mutex and the log is open.
void Append(RunLog& log, std::string_view text) {
  if (log.full) return;
  // Append mode: another process started from the same folder may write
  // too. Opened without blocking and only when it is a regular file, so a
  // FIFO put in its place during the run never holds the box up. The log
  // holds the player's addresses and what pages print: created for the
  // owner alone.
  const int fd = OpenRegularFile(log.path, O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) return;
  std::string line;
  const int64_t size = std::max<int64_t>(platform::OpenFileSize(fd), 0);
  if (size + static_cast<int64_t>(text.size()) + 2 > kRunLogMaxBytes) {
    log.full = true;
    line.append(kRunLogFullLine).append("\r\n");
  } else {
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
  }
  platform::WriteAll(fd, line);
  platform::CloseFile(fd);
}

}  // namespace

void OpenRunLog(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lock(Mutex());
  RunLog& log = Log();
  log.path = path.string();
  log.state = LogState::kOpen;
  log.full = false;
  OpenOutcome outcome;
  int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, &outcome);
  if (outcome == OpenOutcome::kNotRegular) {
    const std::filesystem::path moved = MoveAside(path, "not-a-file");
    if (moved.empty()) {
      platform::WriteToStandardError(
          "[box] " + path.string() +
          " is not a regular file and cannot be moved; the run log goes "
          "nowhere\n");
      log.state = LogState::kNowhere;
      log.held.clear();
      return;
    }
    platform::WriteToStandardError("[box] " + path.string() +
                                   " was not a regular file; moved to " +
                                   moved.string() + "\n");
    fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  }
  // Owner-only also when an older run left it readable by others.
  if (fd >= 0) {
    platform::RestrictToOwner(fd);
    platform::CloseFile(fd);
  }
}

void AttachRunLog(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lock(Mutex());
  RunLog& log = Log();
  log.path = path.string();
  log.state = LogState::kOpen;
}

void LogLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(Mutex());
  RunLog& log = Log();
  switch (log.state) {
    case LogState::kNotOpen:
      if (log.held.size() < kMaxHeldLines) log.held.emplace_back(text);
      return;
    case LogState::kOpen:
      Append(log, text);
      return;
    case LogState::kNowhere:
      return;
  }
}

void LogLineSoon(std::string_view text) { LogLine(text); }

void WriteHeldLines() {
  std::lock_guard<std::mutex> lock(Mutex());
  RunLog& log = Log();
  std::vector<std::string> lines;
  lines.swap(log.held);
  if (log.state == LogState::kOpen)
    for (const std::string& line : lines) Append(log, line);
}

}  // namespace box
