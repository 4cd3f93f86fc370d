// SPDX-License-Identifier: MIT
// The installer hand-over. setup.exe is copied into a folder made for this
// run that only this user may enter, and the copy is checked against the
// signature there; then a detached shell waits for this process to end
// (checking every 300 ms, at most 600 times), runs that copy silently,
// removes the folder, and deletes the update files when setup exits with 0.
// What runs is byte for byte what was checked, however long the wait.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_launch.h"

namespace box {

// The arguments setup.exe gets; "/LAUNCH=1" last, only when relaunching.
std::vector<std::string> InstallerArguments(bool relaunch);

// The shell script of the watchdog. It reads UPD_PID, UPD_SETUP (the copy to
// run), UPD_PENDING, UPD_DOWNLOAD (the downloaded setup.exe, its signature
// beside it) and UPD_RUN (the copy's folder) from its environment, so no path
// is ever part of the script.
std::string InstallerScript(bool relaunch);

// What the watchdog is started with.
struct InstallerCommand {
  std::filesystem::path program;  // the shell
  std::vector<std::string> args;
  // UPD_PID, UPD_SETUP, UPD_PENDING, UPD_DOWNLOAD, UPD_RUN, in that order.
  platform::EnvEntries env;
};

// copy: the checked copy of setup.exe, alone in its folder; download: the
// update folder's setup.exe.
InstallerCommand BuildInstallerCommand(bool relaunch, int pid,
                                       const std::filesystem::path& copy,
                                       const std::filesystem::path& pending,
                                       const std::filesystem::path& download);

enum class InstallerCopy { kReady, kBadSignature, kFileError };

// Copies setup into a new private folder (mode 0700, fresh name) made in
// `folder`, and checks the copy's bytes against sig (base64) and key for
// version. kReady: *copy is the checked copy. Otherwise the folder is gone.
InstallerCopy CopyCheckedInstaller(const std::filesystem::path& setup,
                                   const std::filesystem::path& folder,
                                   const std::string& version,
                                   const std::string& sig,
                                   const std::string& key,
                                   std::filesystem::path* copy);

// Starts the watchdog for this process and the pending update: the update
// folder's setup.exe is copied and checked (CopyCheckedInstaller) and only
// the copy is run. A copy that fails the check drops the pending update.
// On any failure writes a run-log line and returns false.
bool RunInstallerCommand(bool relaunch);

}  // namespace box
