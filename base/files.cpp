// SPDX-License-Identifier: MIT
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace box {
namespace fs = std::filesystem;

namespace {

// Follows links, and any error counts as "not a folder" instead of throwing.
bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Writes all bytes to an open descriptor, retrying short writes.
bool WriteAll(int fd, std::string_view bytes) {
  // EINTR is retried, while any other error or a zero-byte write fails, so a write that makes no
  // progress cannot loop forever.
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Walks one folder; deletes entries when `remove` is set.
void Walk(const fs::path& folder, bool remove, uint64_t* total, int* failures,
          int depth) {
  // symlink_status reports a link as a link, so in remove mode a link to a folder is deleted as
  // one entry and never walked into. Recursion stops 64 levels below the start folder.
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    std::error_code sec;
    fs::file_status st = it->symlink_status(sec);
    if (sec) continue;
    bool is_link = fs::is_symlink(st);
    bool is_dir = fs::is_directory(st);
    if (is_link && !remove) {
      // Sizes follow folder links, within a depth bound against link loops.
      is_dir = fs::is_directory(entry, sec);
      if (!is_dir) st = fs::status(entry, sec);
    }
    if (is_dir) {
      if (depth < 64) Walk(entry, remove, total, failures, depth + 1);
      // A folder is removed after its contents. If it is still not empty, including any folder
      // past the depth bound, the removal fails and counts as one failure.
      if (remove && !fs::remove(entry, sec)) ++*failures;
      continue;
    }
    // Only regular files add to the total. When measuring, a link's st holds its target's status,
    // so linked files count too.
    if (total && fs::is_regular_file(st)) {
      std::error_code zec;
      uintmax_t size = fs::file_size(entry, zec);
      if (!zec) *total += size;
    }
    // A link is removed itself; what it points at is never touched.
    if (remove && !fs::remove(entry, sec)) ++*failures;
  }
}

}  // namespace

// Reads in 64 KiB chunks to the end. *out changes only on success, and a folder path fails even if
// the read itself reported no error.
bool ReadFileBytes(const fs::path& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string content;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok || IsFolder(path)) return false;
  *out = std::move(content);
  return true;
}

bool WriteFileBytes(const fs::path& path, std::string_view bytes) {
  // 0644 applies, minus the umask, only when the file is new. An existing file keeps its mode and
  // is truncated.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view bytes) {
  // The temporary name is the path plus ".tmp" plus the process id, so "prefs.dat" in process 4242
  // is written as "prefs.dat.tmp4242". Staying in the same folder keeps the rename on one file
  // system, where it replaces atomically.
  fs::path tmp = path;
  tmp += ".tmp";
  tmp += std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is flushed before the rename, so the final name never points at content not yet on
  // disk. The replaced file takes the temporary's 0600 mode.
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  // On any failure the temporary is unlinked and the old file is left as it was.
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool FileExists(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// Parents are made first by recursion, so "/data/box/run" recurses to "/data/box" and then stops
// at "/data". Their results are ignored: the final IsFolder check decides, which also covers a
// folder made concurrently between the check and mkdir.
bool CreateFolderChain(const fs::path& path) {
  const std::string& s = path.native();
  if (s.empty()) return false;
  if (IsFolder(path)) return true;
  size_t sep = s.find_last_of('/');
  if (sep != std::string::npos && sep >= 2) CreateFolderChain(s.substr(0, sep));
  if (::mkdir(s.c_str(), 0755) == 0) return true;
  return IsFolder(path);
}

// Failures are counted, not stopped on. *total is added to, never reset.
int ClearFolder(const fs::path& path, uint64_t* total) {
  if (!IsFolder(path)) return 0;
  int failures = 0;
  Walk(path, /*remove=*/true, total, &failures, 0);
  return failures;
}

// Unreadable entries simply add nothing, and the failure count is discarded.
uint64_t FolderSize(const fs::path& path) {
  if (!IsFolder(path)) return 0;
  uint64_t total = 0;
  int failures = 0;
  Walk(path, /*remove=*/false, &total, &failures, 0);
  return total;
}

}  // namespace box
