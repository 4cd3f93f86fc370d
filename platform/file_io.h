// SPDX-License-Identifier: MIT
// Reading and writing files already open (descriptors from OpenRegularFile
// in files.h). Each call goes on after interruptions by signals and, for
// writes, after short counts. None logs; none throws. Any thread, for a
// descriptor that the calling thread may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace box::platform {

// Writes all bytes at the descriptor's position (the end for a file opened
// to append); false when a write fails or writes nothing.
bool WriteAll(int fd, const void* data, size_t size);
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

// Reads up to `size` bytes at the descriptor's position: how many were read,
// 0 at the end of the file, -1 on failure.
int64_t ReadSome(int fd, void* buffer, size_t size);
// The same at `offset`, leaving the position as it is.
int64_t ReadSomeAt(int fd, void* buffer, size_t size, int64_t offset);
// Reads exactly `size` bytes; false when the file ends first or a read fails.
bool ReadExactly(int fd, void* buffer, size_t size);

// The open file's size in bytes; -1 when it cannot be learnt.
int64_t OpenFileSize(int fd);
// Empties the open file.
bool TruncateOpenFile(int fd);
// Lets only the file's owner read and write it (mode 0600).
bool RestrictToOwner(int fd);
// Lets only the file's owner read, write and run it (mode 0700).
bool MakeRunnableByOwner(const std::filesystem::path& file);
// Closes the descriptor; false when closing reported an error (a write that
// failed late). The descriptor is gone either way.
bool CloseFile(int fd);

}  // namespace box::platform
