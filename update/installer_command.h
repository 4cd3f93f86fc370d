// SPDX-License-Identifier: MIT
// The installer hand-over: a detached shell that waits for this process to
// end (checking every 300 ms, at most 600 times), runs setup.exe silently and
// deletes the update files when setup exits with 0.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_launch.h"

namespace box {

// The arguments setup.exe gets; "/LAUNCH=1" last, only when relaunching.
std::vector<std::string> InstallerArguments(bool relaunch);

// The shell script of the watchdog. It reads UPD_PID, UPD_SETUP and
// UPD_PENDING from its environment, so no path is ever part of the script.
std::string InstallerScript(bool relaunch);

// What the watchdog is started with.
struct InstallerCommand {
  std::filesystem::path program;  // the shell
  std::vector<std::string> args;
  platform::EnvEntries env;  // UPD_PID, UPD_SETUP, UPD_PENDING, in that order
};

InstallerCommand BuildInstallerCommand(bool relaunch, int pid,
                                       const std::filesystem::path& setup,
                                       const std::filesystem::path& pending);

// Starts the watchdog for this process and the update folder's files. On
// failure writes the run-log line with the system error and returns false.
bool RunInstallerCommand(bool relaunch);

}  // namespace box
