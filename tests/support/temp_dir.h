// SPDX-License-Identifier: MIT
// Test support: a temporary folder removed with its content on destruction,
// and an environment variable set for the life of a scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace box::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  // Sets the variable, or unsets it when value is nullopt.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& path);
// Writes a whole file, creating missing folders.
void WriteAll(const std::filesystem::path& path, const std::string& bytes);

}  // namespace box::test
