// SPDX-License-Identifier: MIT
#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace box::platform {

// Short writes continue from where the last one stopped. A write of zero bytes counts as failure,
// so the loop cannot spin without progress.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Only EINTR is retried; a short count is returned as it is, for the caller to handle.
int64_t ReadSome(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }
}

// pread takes the offset explicitly, so the shared file position stays put for other readers of
// the descriptor.
int64_t ReadSomeAt(int fd, void* buffer, size_t size, int64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }
}

// End of file before size bytes is a failure: asking 32 bytes of a 20-byte file returns false with
// 20 bytes already in the buffer.
bool ReadExactly(int fd, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    const int64_t n = ReadSome(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t OpenFileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool TruncateOpenFile(int fd) { return ::ftruncate(fd, 0) == 0; }

bool RestrictToOwner(int fd) { return ::fchmod(fd, 0600) == 0; }

// Unlike the calls above, this works on a path, so a link is followed to its target.
bool MakeRunnableByOwner(const std::filesystem::path& file) {
  return ::chmod(file.c_str(), 0700) == 0;
}

bool CloseFile(int fd) { return ::close(fd) == 0; }

}  // namespace box::platform
