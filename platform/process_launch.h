// SPDX-License-Identifier: MIT
// Starting a program that outlives this process: it runs in a session of its
// own, with standard input and output on the null device, is not a child of
// this process and is never waited for.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace box::platform {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// Runs `program` with `args` (argv[1..]) and this process's environment, in
// which each `env` entry is set (replacing an inherited entry of the same
// name). Returns once the program has been started; false with the system
// error number in *error (when given) when it could not be.
bool LaunchDetached(const std::filesystem::path& program,
                    const std::vector<std::string>& args, const EnvEntries& env,
                    int* error);

// The id of this process.
int CurrentProcessId();

}  // namespace box::platform
