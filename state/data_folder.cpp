// SPDX-License-Identifier: MIT
#include "state/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "base/program_dir.h"
#include "base/run_log.h"
#include "base/text.h"
#include "base/utf16.h"
#include "platform/data_protection.h"
#include "platform/files.h"
#include "state/site_config.h"

namespace box {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEntropy = "vemo.pc.box.v1";
constexpr std::string_view kDescription = "vemo";
// The four magic bytes and this version byte form the 5-byte header that WriteProtectedFile puts
// before the blob and ReadProtectedFile checks before unprotecting.
constexpr std::string_view kMagic = "VMBX";
constexpr char kVersion = 0x01;

// Only touched on the main thread.
std::optional<fs::path>& Cached() {
  // Empty until DataFolder's first call; ResetDataFolderForTest empties it again, so the next call
  // recomputes from the current environment and g_site.
  static std::optional<fs::path> folder;
  return folder;
}

fs::path ComputeDataFolder() {
  fs::path folder = DataRoot() / "VEMOBox";
  // The site code wins over spid; when both are empty the folder is DataRoot()/VEMOBox itself,
  // with no site level below it.
  const std::string& site = g_site.code.empty() ? g_site.spid : g_site.code;
  if (!site.empty()) folder /= SafeFileName(site);
  return folder;
}

}  // namespace

fs::path DataRoot() {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local) {
    // Counted in UTF-16 units, not UTF-8 bytes. An empty value (0 units) or one over 503 units
    // falls through to the XDG checks.
    const size_t units = Utf8ToWide(local).size();
    if (units >= 1 && units <= kMaxLocalAppDataUnits) return fs::path(local);
  }
  // Relative XDG paths are to be ignored, as the XDG rules say.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute value, starting with '/', is used. A relative HOME is skipped as well, which
  // leaves ProgramDir() as the last resort.
  if (xdg && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".local" / "share";
  return ProgramDir();
}

const fs::path& DataFolder() {
  std::optional<fs::path>& cached = Cached();
  if (!cached) {
    cached = ComputeDataFolder();
    // Done only on the first call: the path is cached, so a failed creation is not tried again
    // until the cache is reset.
    CreateFolderChain(*cached);  // a failure shows up as failing reads
  }
  return *cached;
}

void ResetDataFolderForTest() { Cached().reset(); }

std::string ProtectBytes(std::string_view payload) {
  return platform::ProtectForUser(payload, kEntropy, kDescription);
}

std::string UnprotectBytes(std::string_view blob) {
  // An empty blob never reaches the platform call, and callers get the same empty result as for a
  // refused blob.
  if (blob.empty()) return {};
  return platform::UnprotectForUser(blob, kEntropy, kDescription);
}

namespace {

// Protected files found unreadable by a read, by full path, with the reason
// for the run log. Main thread only.
std::map<std::string, std::string>& Unreadable() {
  static std::map<std::string, std::string> files;
  return files;
}

std::vector<SetAsideFile>& SetAside() {
  static std::vector<SetAsideFile> files;
  return files;
}

// Why a blob that is there did not unprotect; empty when the key file is
// refused (the player is told about the key file instead).
std::string UnprotectFailure() {
  // A refused key file is reported on its own. Returning empty here keeps ReadProtectedFile from
  // recording the file, so it is never moved aside for that reason.
  if (!platform::KeyFileProblem().empty()) return {};
  const fs::path key = platform::UserKeyPath();
  // A link counts as there, wherever it leads.
  std::error_code ec;
  // symlink_status does not follow the link, so a dangling link still counts as present and gets
  // the second message.
  const fs::file_status st = fs::symlink_status(key, ec);
  if (key.empty() || ec || !fs::exists(st))
    return "key file " + key.string() + " missing";
  return "not readable with key file " + key.string();
}

// Moves an unreadable file aside; false (with a run-log line) when it stays.
bool MoveUnreadableAside(std::string_view name, const fs::path& path) {
  auto it = Unreadable().find(path.string());
  // Nothing was recorded for this path, so there is nothing to move and the caller may write.
  if (it == Unreadable().end()) return true;
  const std::string why = it->second;
  const fs::path kept = MoveAside(path, "unreadable");
  // An empty result with errno ENOENT means the file vanished after the read. Any other errno
  // keeps the entry, so a later write tries the move again.
  if (kept.empty() && errno != ENOENT) {
    LogLine("[box] " + std::string(name) + " cannot be read (" + why +
            ") and cannot be moved aside: " + std::strerror(errno));
    return false;
  }
  Unreadable().erase(it);
  if (kept.empty()) return true;  // gone already: nothing to keep
  LogLine("[box] " + std::string(name) + " cannot be read (" + why +
          "); moved to " + kept.string());
  SetAside().push_back({std::string(name), kept});
  return true;
}

}  // namespace

bool ReadProtectedFile(std::string_view name, std::string* payload) {
  const fs::path path = DataFolder() / name;
  std::map<std::string, std::string>& unreadable = Unreadable();
  // Clears what an earlier read recorded, so a file that is now missing, readable or not a regular
  // file is no longer moved aside.
  unreadable.erase(path.string());
  std::string content;
  switch (ReadRegularFile(path, kMaxDataFileBytes, &content)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kNotRegular:
      // Not recorded as unreadable: a FIFO, a device or a link to one is left in place and never
      // moved aside.
      LogLineSoon("[box] " + std::string(name) +
                  " ignored: not a regular file");
      return false;
    case ReadOutcome::kTooLarge:
      LogLineSoon("[box] " + std::string(name) + " ignored: larger than " +
                  std::to_string(kMaxDataFileBytes >> 20) + " MiB");
      unreadable[path.string()] =
          "larger than " + std::to_string(kMaxDataFileBytes >> 20) + " MiB";
      return false;
    case ReadOutcome::kMissing:
      return false;
    case ReadOutcome::kFailed:
      unreadable[path.string()] = std::strerror(errno);
      return false;
  }
  if (content.size() < 5 || content.compare(0, 4, kMagic) != 0 ||
      content[4] != kVersion) {
    // A zero-byte file is treated like a missing one. Any other short content, or content with a
    // wrong header, is recorded as damaged.
    if (!content.empty()) unreadable[path.string()] = "damaged";
    return false;
  }
  *payload = UnprotectBytes(std::string_view(content).substr(5));
  if (payload->empty()) {
    const std::string why = UnprotectFailure();
    if (!why.empty()) unreadable[path.string()] = why;
  }
  return !payload->empty();
}

void SetAsideUnreadableDataFiles() {
  // Only these two names are covered; open_games.json is plain JSON and never goes through
  // ReadProtectedFile.
  for (const char* name : {"prefs.dat", "alts.dat"})
    MoveUnreadableAside(name, DataFolder() / name);
}

std::vector<SetAsideFile> TakeSetAsideFiles() {
  std::vector<SetAsideFile> files;
  // The swap leaves the shared list empty, so each moved file is handed out only once.
  files.swap(SetAside());
  return files;
}

namespace {

// What the player is told after "保存失败：".
std::string SaveFailureText(int error) {
  // Full-disk, quota and file-size errors share one message, and permission and read-only errors
  // share another. Anything else carries the strerror text.
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "磁盘空间不足";
    case EACCES:
    case EPERM:
    case EROFS:
      return "没有写入权限";
    default:
      return std::string("无法写入文件（") + std::strerror(error) + "）";
  }
}

}  // namespace

bool WriteProtectedFile(std::string_view name, std::string_view payload,
                        std::string* failure) {
  // Protection comes first, so when the key is unusable nothing on disk changes, not even a move
  // aside.
  std::string blob = ProtectBytes(payload);
  if (blob.empty()) {
    const std::string why = platform::KeyFileProblem();
    LogLine("[box] save " + std::string(name) + " failed: key file " +
            platform::UserKeyPath().string() +
            " refused: " + (why.empty() ? "no usable key" : why));
    if (failure) *failure = "密钥文件不可用";
    return false;
  }
  std::string content;
  content.reserve(5 + blob.size());
  content += kMagic;
  content += kVersion;
  content += blob;
  const fs::path path = DataFolder() / name;
  // The move must come before the replace; otherwise the atomic rename would overwrite an
  // unreadable file that may still hold the player's data.
  if (!MoveUnreadableAside(name, path)) {
    if (failure) *failure = "原文件无法读取，也无法移开";
    return false;
  }
  if (ReplaceFileAtomically(path, content)) return true;
  // Copied at once because LogLine may change errno before SaveFailureText reads it.
  const int error = errno;
  LogLine("[box] save " + std::string(name) +
          " failed: " + std::strerror(error));
  if (failure) *failure = SaveFailureText(error);
  return false;
}

void RemoveStaleDataTempFiles() {
  const int removed =
      RemoveStaleTempFiles(DataFolder(), {"prefs.dat", "alts.dat"});
  if (removed > 0)
    LogLine("[box] removed " + std::to_string(removed) +
            " temporary files left by interrupted saves");
}

}  // namespace box
