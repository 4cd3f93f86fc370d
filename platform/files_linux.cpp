// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/file_io.h"

namespace box {
namespace fs = std::filesystem;

namespace {

// Follows a link to a folder; any error, such as a missing path, counts as not a folder.
bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Walks one folder; deletes entries when `remove` is set.
void Walk(const fs::path& folder, bool remove, uint64_t* total, int* failures,
          int depth) {
  std::error_code ec;
  // A folder that cannot be opened is skipped silently; when removing, the caller's fs::remove on
  // it then fails if it is not empty and is counted.
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    std::error_code sec;
    // symlink_status describes the entry itself, so a link to a folder is seen as a link; when
    // removing, this keeps the walk from entering the link's target.
    fs::file_status st = it->symlink_status(sec);
    if (sec) continue;
    bool is_link = fs::is_symlink(st);
    bool is_dir = fs::is_directory(st);
    if (is_link && !remove) {
      // Sizes follow folder links, within a depth bound against link loops.
      is_dir = fs::is_directory(entry, sec);
      // A link to a file takes its target's status, so the target's size is what gets counted
      // below.
      if (!is_dir) st = fs::status(entry, sec);
    }
    if (is_dir) {
      // ClearFolder and FolderSize start at depth 0, so at most 65 folder levels are entered;
      // deeper contents are skipped, and when removing, the still non-empty folder then fails
      // fs::remove and counts as a failure.
      if (depth < 64) Walk(entry, remove, total, failures, depth + 1);
      // A folder is removed after its contents, so a folder left non-empty by failures inside it
      // adds one more failure.
      if (remove && !fs::remove(entry, sec)) ++*failures;
      continue;
    }
    // total may be null; only regular files count, and a size that cannot be read adds nothing.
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

bool ReadFileBytes(const fs::path& path, std::string* out, size_t max_bytes) {
  // Any outcome other than a full read, including a file over max_bytes, gives false and leaves
  // *out unchanged.
  return ReadRegularFile(path, max_bytes, out) == ReadOutcome::kRead;
}

int OpenRegularFile(const fs::path& path, int flags, OpenOutcome* outcome,
                    mode_t mode) {
  OpenOutcome ignored;
  // outcome may be null; the result then goes to a local that is dropped.
  OpenOutcome& why = outcome ? *outcome : ignored;
  // O_TRUNC is held back from open and applied with ftruncate only after the regular-file check
  // passes, so nothing is cleared before that check.
  const bool truncate = (flags & O_TRUNC) != 0;
  const int fd =
      ::open(path.c_str(),
             (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
        why = OpenOutcome::kMissing;
        break;
      case ENXIO:   // a FIFO without a reader, a socket
      case EISDIR:  // a folder opened for writing
        why = OpenOutcome::kNotRegular;
        break;
      default:
        why = OpenOutcome::kFailed;
    }
    return -1;
  }
  struct stat st {};
  const bool examined = ::fstat(fd, &st) == 0;
  const bool regular = examined && S_ISREG(st.st_mode);
  // The current status flags are read so that only O_NONBLOCK is cleared and the rest are kept.
  const int fl = regular ? ::fcntl(fd, F_GETFL) : -1;
  if (!regular || fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ||
      (truncate && ::ftruncate(fd, 0) != 0)) {
    // The errno of a failed fstat, fcntl or ftruncate is kept across close; a file that is not
    // regular reports EINVAL instead.
    const int error = examined && !regular ? EINVAL : errno;
    ::close(fd);
    errno = error;
    why =
        examined && !regular ? OpenOutcome::kNotRegular : OpenOutcome::kFailed;
    return -1;
  }
  why = OpenOutcome::kOpened;
  return fd;
}

ReadOutcome ReadRegularFile(const fs::path& path, size_t max_bytes,
                            std::string* out) {
  OpenOutcome opened;
  // O_RDONLY without O_TRUNC, so OpenRegularFile only checks the type and clears O_NONBLOCK.
  const int fd = OpenRegularFile(path, O_RDONLY, &opened);
  switch (opened) {
    case OpenOutcome::kOpened:
      break;
    case OpenOutcome::kMissing:
      return ReadOutcome::kMissing;
    case OpenOutcome::kNotRegular:
      return ReadOutcome::kNotRegular;
    case OpenOutcome::kFailed:
      return ReadOutcome::kFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return ReadOutcome::kFailed;
  }
  // A size of 0 skips this check and the loop decides; with max_bytes 10, a reported size of 11
  // gives kTooLarge before any read.
  if (st.st_size > 0 && static_cast<uintmax_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return ReadOutcome::kTooLarge;
  }
  // The size may change while reading: never take more than max_bytes + 1.
  std::string content;
  char buf[65536];
  ReadOutcome result = ReadOutcome::kRead;
  for (;;) {
    // content.size() stays at most max_bytes inside the loop, so want is never 0; with max_bytes
    // 100000 the reads ask for 65536, then 34465, and one byte past the limit gives kTooLarge.
    size_t want = std::min(sizeof buf, max_bytes + 1 - content.size());
    const int64_t n = platform::ReadSome(fd, buf, want);
    // A negative count is taken as a read error, 0 as end of file.
    if (n < 0) {
      result = ReadOutcome::kFailed;
      break;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    if (content.size() > max_bytes) {
      result = ReadOutcome::kTooLarge;
      break;
    }
  }
  ::close(fd);
  if (result == ReadOutcome::kRead) *out = std::move(content);
  return result;
}

fs::path MoveAside(const fs::path& path, std::string_view tag) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // If localtime_r fails, stamp stays empty and the name ends in the tag and a dash.
  char stamp[32] = "";
  if (localtime_r(&now, &tm))
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // For path log and tag bad the names tried are log.bad-YYYYmmdd-HHMMSS, then the same with -2 up
  // to -100.
  const std::string base = path.string() + "." + std::string(tag) + "-" + stamp;
  for (int n = 1; n <= 100; ++n) {
    const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting, so the next suffix is tried.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(),
                    RENAME_NOREPLACE) == 0)
      return target;
    if (errno == EEXIST) continue;
    // EINVAL or ENOSYS means the flag or call is unsupported; any other error gives an empty path
    // with errno from renameat2.
    if (errno != EINVAL && errno != ENOSYS) return {};
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat st {};
    // lstat counts even a dangling link at the target as taken.
    if (::lstat(target.c_str(), &st) == 0) continue;
    if (::rename(path.c_str(), target.c_str()) == 0) return target;
    return {};
  }
  // All 100 names were taken.
  errno = EEXIST;
  return {};
}

bool WriteFileBytes(const fs::path& path, std::string_view bytes) {
  // An existing file that is not regular is refused before anything is cleared; 0644 applies only
  // to a new file, and a failed close also gives false.
  const int fd =
      OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, nullptr, 0644);
  if (fd < 0) return false;
  bool ok = platform::WriteAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view bytes) {
  // mkostemp opens with O_CREAT | O_EXCL (so never through a planted link)
  // and mode 0600, under a name no one can guess beforehand.
  std::string tmp = path.string();
  tmp += kReplaceTempMarker;
  tmp += "XXXXXX";
  // mkostemp replaces the six Xs in tmp in place and returns the open descriptor.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // fsync comes before rename so that the bytes are on disk before the name points at them.
  bool ok = platform::WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // saved keeps the errno of the first failing step, since close and unlink below can overwrite
  // errno.
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  // rename swaps in the new file in one step: readers see the old content or the new, never a
  // partial file.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = saved;
    return false;
  }
  // Make the rename itself durable.
  int dir =
      ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `file` is a temporary file that a save of `name` left behind.
bool IsTempOf(std::string_view file, std::string_view name) {
  // Matches name plus kReplaceTempMarker plus exactly six characters, as ReplaceFileAtomically
  // makes, or name plus .tmp plus one or more digits: for config, config.tmp42 matches but
  // config.tmp does not.
  if (!file.starts_with(name)) return false;
  std::string_view rest = file.substr(name.size());
  if (rest.starts_with(kReplaceTempMarker))
    return rest.size() == kReplaceTempMarker.size() + 6;
  return rest.starts_with(".tmp") && AllDigits(rest.substr(4));
}

}  // namespace

int RemoveStaleTempFiles(const fs::path& folder,
                         std::initializer_list<std::string_view> names) {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return 0;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string file = it->path().filename().string();
    bool ours = std::any_of(names.begin(), names.end(),
                            [&](auto name) { return IsTempOf(file, name); });
    if (!ours) continue;
    struct stat st {};
    // lstat leaves links and anything not a regular file alone even when the name matches.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Only successful unlinks are counted; an iterator error stops the scan and returns the count
    // so far.
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool FileExists(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // status follows links: a link to a file counts, while a link to a folder or a dangling link
  // does not; any error gives false.
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool CreateFolderChain(const fs::path& path) {
  const std::string& s = path.native();
  if (s.empty()) return false;
  if (IsFolder(path)) return true;
  size_t sep = s.find_last_of('/');
  // The parent is made first and its result ignored, since mkdir below decides; for /a/b sep is 2,
  // so /a is made first, while for /a sep is 0 and the recursion ends.
  if (sep != std::string::npos && sep >= 2) CreateFolderChain(s.substr(0, sep));
  if (::mkdir(s.c_str(), 0755) == 0) return true;
  // If mkdir failed because the folder was made meanwhile, this still reports success.
  return IsFolder(path);
}

int ClearFolder(const fs::path& path, uint64_t* total) {
  if (!IsFolder(path)) return 0;
  int failures = 0;
  // The folder itself stays; the return is the number of entries that could not be removed, and
  // *total, when given, grows by the sizes of regular files removed without being reset.
  Walk(path, /*remove=*/true, total, &failures, 0);
  return failures;
}

uint64_t FolderSize(const fs::path& path) {
  if (!IsFolder(path)) return 0;
  uint64_t total = 0;
  int failures = 0;
  // Links are followed here, so a file reached twice through a link is counted twice; failures are
  // not reported.
  Walk(path, /*remove=*/false, &total, &failures, 0);
  return total;
}

fs::path CreatePrivateFolder(const fs::path& prefix) {
  std::string name = prefix.string() + "XXXXXX";
  // mkdtemp replaces the six Xs with a unique suffix; the prefix's folder must already exist.
  if (!::mkdtemp(name.data())) return {};  // mode 0700
  return fs::path(name);
}

bool CopyToNewFile(const fs::path& from, const fs::path& to, bool runnable) {
  const int in =
      ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const int out =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
             runnable ? 0700 : 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::string buffer(1 << 20, '\0');
  while (ok) {
    const int64_t n = platform::ReadSome(in, buffer.data(), buffer.size());
    // 0 is end of file and ends in success; a negative count is a read error.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = platform::WriteAll(
        out, std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  // A partial copy is removed, so to remains only when the copy is complete.
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace box
