// SPDX-License-Identifier: MIT
// Whole-file and folder helpers. None throws or logs: each reports failure
// through its result only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace box {

// Whole content into *out; false (and *out untouched) when it cannot be read.
bool ReadFileBytes(const std::filesystem::path& path, std::string* out);
// Creates or truncates the file and writes all bytes; false when the file
// cannot be opened or the write fails or falls short.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
// Replaces the file atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over the old one, so a save that dies
// half-way leaves the old content whole. False when any step fails.
bool ReplaceFileAtomically(const std::filesystem::path& path,
                           std::string_view bytes);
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

}  // namespace box
