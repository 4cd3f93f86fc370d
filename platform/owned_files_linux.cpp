// SPDX-License-Identifier: MIT
#include "platform/owned_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace box::platform {
namespace fs = std::filesystem;

std::string PrivateFolderProblem(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "a link";
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != ::geteuid())
    return "owned by user " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write in it";
  return {};
}

std::string MakePrivateFolder(const fs::path& path) {
  ::mkdir(path.c_str(), 0700);
  // Opened without following a link, so that the mode is set on the folder
  // that was checked.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != 0700)
      ::fchmod(fd, 0700);
    ::close(fd);
  }
  return PrivateFolderProblem(path);
}

ProcessLock HoldLockForProcessLife(const fs::path& path) {
  const int fd =
      ::open(path.c_str(),
             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return ProcessLock::kFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;  // a FIFO, device or folder is no lock file
    return ProcessLock::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return error == EWOULDBLOCK ? ProcessLock::kTaken : ProcessLock::kFailed;
  }
  // The process number, for whoever looks at the file; the lock is what
  // counts, so a failed write changes nothing.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, pid.data(), pid.size());
  }
  return ProcessLock::kHeld;  // fd stays open until the process ends
}

}  // namespace box::platform
