// SPDX-License-Identifier: MIT
// Whole-file and folder helpers. None throws or logs: each reports failure
// through its result only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace box {

// Small files the box keeps for itself (records, signatures) are read up to
// this size; anything larger is not one of them.
inline constexpr size_t kMaxSmallFileBytes = size_t{1} << 20;
// Whole content of a regular file of at most max_bytes into *out; false (and
// *out untouched) when it cannot be read, is not a regular file (never waited
// on: see ReadRegularFile) or is larger.
bool ReadFileBytes(const std::filesystem::path& path, std::string* out,
                   size_t max_bytes = kMaxSmallFileBytes);
// Put between a file's name and six random characters to name the temporary
// file of ReplaceFileAtomically ("prefs.dat.vtmp-Ab12Cd").
inline constexpr std::string_view kReplaceTempMarker = ".vtmp-";

// What ReadRegularFile found.
enum class ReadOutcome { kRead, kMissing, kNotRegular, kTooLarge, kFailed };
// Reads a whole regular file of at most max_bytes into *out (untouched
// unless kRead). The file is opened without blocking and checked after the
// open, so a FIFO, a device or a link to one is refused instead of waited on
// or read without end; a larger file is refused after max_bytes + 1 bytes.
// kMissing only when the path does not exist.
ReadOutcome ReadRegularFile(const std::filesystem::path& path, size_t max_bytes,
                            std::string* out);
// What OpenRegularFile found.
enum class OpenOutcome { kOpened, kMissing, kNotRegular, kFailed };
// Opens path with `flags` (O_RDONLY, or O_WRONLY | O_APPEND and the like;
// O_CREAT makes a missing file with `mode`) without blocking, so that a
// FIFO, a device or a socket in its place is refused at once instead of
// waited on, and checks that what was opened is a regular file. The
// descriptor (close-on-exec, blocking again) or -1; *outcome, when given,
// says why (kNotRegular also for a folder; a link refused by O_NOFOLLOW is
// kFailed). O_TRUNC is applied only once the file is known to be regular.
int OpenRegularFile(const std::filesystem::path& path, int flags,
                    OpenOutcome* outcome = nullptr, mode_t mode = 0600);
// Renames what is at path (a file, a folder, a FIFO, a link itself) to
// path + "." + tag + "-YYYYMMDD-HHMMSS" (local time; "-2", "-3"… added when
// that name is taken), never replacing anything. The new path, or empty when
// it could not be moved (errno then tells why).
std::filesystem::path MoveAside(const std::filesystem::path& path,
                                std::string_view tag);
// Creates or truncates the file and writes all bytes; false when the file
// cannot be opened (also when it is no regular file: a FIFO there is not
// waited on) or the write fails or falls short.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
// Replaces the file atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over the old one, so a save that dies
// half-way leaves the old content whole. The temporary file gets a fresh
// unpredictable name (see kReplaceTempMarker), is created exclusively without
// following links and has mode 0600. False when any step fails; errno then
// tells why.
bool ReplaceFileAtomically(const std::filesystem::path& path,
                           std::string_view bytes);
// Deletes what interrupted saves left in `folder`: regular files named by
// ReplaceFileAtomically (name + kReplaceTempMarker + six characters) and, of
// the earlier naming, name + ".tmp" + a process number, for the given names
// only. Links and folders are never touched. Returns how many were deleted.
int RemoveStaleTempFiles(const std::filesystem::path& folder,
                         std::initializer_list<std::string_view> names);
// True when the path exists and is not a folder.
bool FileExists(const std::filesystem::path& path);
// Makes the folder and its missing parents; true when it exists afterwards.
bool CreateFolderChain(const std::filesystem::path& path);
// Deletes everything inside the folder (not the folder itself). Adds the size
// of every file met to *total (when given) before trying to delete it.
// Returns how many entries could not be deleted; 0 when not a folder.
int ClearFolder(const std::filesystem::path& path, uint64_t* total);
// Sum of the sizes of all files in the tree; 0 when not a folder.
uint64_t FolderSize(const std::filesystem::path& path);
// Makes a new folder named prefix + six random characters that only this
// user may enter (mode 0700), under a name no one can make beforehand; its
// path, or an empty path when it cannot be made.
std::filesystem::path CreatePrivateFolder(const std::filesystem::path& prefix);
// Copies the regular file `from` (a link or anything else is refused) to the
// new file `to`, created exclusively without following links, with mode 0700
// when `runnable`, else 0600. False when any step fails; `to` is then gone.
bool CopyToNewFile(const std::filesystem::path& from,
                   const std::filesystem::path& to, bool runnable);

}  // namespace box
