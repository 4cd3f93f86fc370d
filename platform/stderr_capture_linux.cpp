// SPDX-License-Identifier: MIT
#include "platform/stderr_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "platform/files.h"

namespace box::platform {
namespace {

// The real standard error once captured, else -1.
std::atomic<int> g_real_stderr{-1};

// The log file, appended, owner-only also when an older run left it
// readable by others; never through a symbolic link, and only a regular
// file (a FIFO in its place is not waited on).
int OpenLog(const std::string& path, OpenOutcome* outcome = nullptr) {
  const int fd = OpenRegularFile(
      path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, outcome);
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

// Copies the pipe into the file until every writer has closed it; the file
// moves aside once it has passed max_bytes.
void Pump(int pipe_fd, int log_fd, std::string path, int64_t max_bytes) {
  struct stat st {};
  int64_t size = ::fstat(log_fd, &st) == 0 ? st.st_size : 0;
  char buffer[16384];
  for (;;) {
    const int64_t n = ReadSome(pipe_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    if (size >= max_bytes) {
      ::close(log_fd);
      const std::string old = path + ".1";
      ::rename(path.c_str(), old.c_str());
      log_fd = OpenLog(path);
      size = 0;
    }
    if (log_fd < 0) log_fd = OpenLog(path);  // tried again at each read
    if (log_fd >= 0 && WriteAll(log_fd, buffer, static_cast<size_t>(n)))
      size += n;
  }
  if (log_fd >= 0) ::close(log_fd);
  ::close(pipe_fd);
}

}  // namespace

bool CaptureStandardError(const std::filesystem::path& file,
                          int64_t max_bytes) {
  if (g_real_stderr.load() >= 0) return false;
  const std::string path = file.string();
  OpenOutcome outcome;
  int log_fd = OpenLog(path, &outcome);
  if (outcome == OpenOutcome::kNotRegular) {
    // Something else in the log's place: moved aside, never deleted.
    const std::filesystem::path moved = MoveAside(file, "not-a-file");
    WriteToStandardError(
        "[box] " + path +
        (moved.empty()
             ? " is not a regular file and cannot be moved\n"
             : " was not a regular file; moved to " + moved.string() + "\n"));
    if (!moved.empty()) log_fd = OpenLog(path);
  }
  if (log_fd < 0) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ::close(log_fd);
    return false;
  }
  // The copy stays in this process only; helper processes get the pipe.
  const int real = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  std::fflush(stderr);
  if (real < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
    if (real >= 0) ::close(real);
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(log_fd);
    return false;
  }
  ::close(fds[1]);
  g_real_stderr.store(real);
  // Runs to the end of the process: the pipe stays open as long as
  // descriptor 2 is.
  std::thread(Pump, fds[0], log_fd, path, max_bytes).detach();
  return true;
}

void WriteToStandardError(std::string_view text) {
  const int real = g_real_stderr.load();
  WriteAll(real >= 0 ? real : STDERR_FILENO, text.data(), text.size());
}

}  // namespace box::platform
