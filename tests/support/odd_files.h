// SPDX-License-Identifier: MIT
// What can stand where the box wants a file of its own, other than a
// regular file: a FIFO (whoever opens it waits for a writer) and a folder.
// Tables of tests go through them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <vector>

namespace box::test {

struct OddFile {
  const char* what;
  void (*make)(const std::filesystem::path& at);
};

inline std::vector<OddFile> NotRegularFiles() {
  return {
      {"fifo",
       [](const std::filesystem::path& at) { ::mkfifo(at.c_str(), 0600); }},
      {"folder",
       [](const std::filesystem::path& at) {
         std::filesystem::create_directory(at);
       }},
  };
}

}  // namespace box::test
