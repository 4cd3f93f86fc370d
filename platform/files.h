// SPDX-License-Identifier: MIT
// Whole-file and folder helpers. None throws or logs: each reports failure
// through its result only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace box {

// Whole content into *out; false (and *out untouched) when it cannot be read.
bool ReadFileBytes(const std::filesystem::path& path, std::string* out);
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
// Creates or truncates the file and writes all bytes; false when the file
// cannot be opened or the write fails or falls short.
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
