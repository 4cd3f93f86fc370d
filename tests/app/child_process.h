// SPDX-License-Identifier: MIT
// Runs a program as a child process and reports how it ended.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace box::test {

struct ChildEnd {
  bool exited = false;  // ended through exit(); exit_code holds the code
  int exit_code = -1;
  int signal = 0;  // the signal that ended it, 0 when it exited
};

// Runs argv[0] with the arguments in `cwd`, with this process's environment
// changed by `env` (a value sets the variable, nullopt removes it), and
// waits for it. Core dumps are off for the child.
ChildEnd RunChild(
    const std::vector<std::string>& argv, const std::filesystem::path& cwd,
    const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace box::test
