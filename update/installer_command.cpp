// SPDX-License-Identifier: MIT
#include "update/installer_command.h"

#include <system_error>

#include "base/run_log.h"
#include "base/text.h"
#include "platform/files.h"
#include "state/site_config.h"
#include "update/pending_update.h"
#include "update/update_folder.h"
#include "update/update_signature.h"

namespace box {

namespace {

namespace fs = std::filesystem;

// Waits while UPD_PID is alive (a zombie counts as ended: its owner may not
// have reaped it yet), 300 ms per check, at most 600 checks.
constexpr char kWaitPart[] =
    "n=0\n"
    "alive(){ kill -0 \"$UPD_PID\" 2>/dev/null || return 1;"
    " s=$(sed 's/.*) //;s/ .*//' \"/proc/$UPD_PID/stat\" 2>/dev/null);"
    " [ \"$s\" != Z ]; }\n"
    "while [ $n -lt 600 ] && alive; do sleep 0.3; n=$((n+1)); done\n";

// The copy's folder goes whatever setup's result; the download only when
// setup succeeded.
constexpr char kCleanPart[] =
    "r=$?\n"
    "rm -rf \"$UPD_RUN\"\n"
    "if [ $r -eq 0 ]; then rm -f \"$UPD_PENDING\" \"$UPD_DOWNLOAD\" "
    "\"$UPD_DOWNLOAD.sig\"; fi\n";

// The name of a run's folder in the update folder, before its six random
// characters.
constexpr char kRunFolderPrefix[] = "run-";

// Errors go into ec and are ignored, so a missing or partly undeletable folder neither throws nor
// stops the caller.
void RemoveTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

std::vector<std::string> InstallerArguments(bool relaunch) {
  std::vector<std::string> args = {"/VERYSILENT", "/NORESTART",
                                   "/SUPPRESSMSGBOXES", "/NOCANCEL",
                                   "/NORESTARTAPPLICATIONS"};
  // The relaunch switch is the only argument that depends on the caller.
  if (relaunch) args.push_back("/LAUNCH=1");
  return args;
}

// Setup runs right between the wait and the cleanup so that kCleanPart's r=$? reads setup's exit
// status; paths appear only as quoted variables, so the script text is the same for any path.
std::string InstallerScript(bool relaunch) {
  std::string run = "\"$UPD_SETUP\"";
  for (const std::string& arg : InstallerArguments(relaunch)) run += " " + arg;
  return std::string(kWaitPart) + run + "\n" + kCleanPart;
}

// The pid and paths travel in the environment rather than in the script text; UPD_RUN is the run
// folder holding the copy, which the script removes once setup ends.
InstallerCommand BuildInstallerCommand(bool relaunch, int pid,
                                       const fs::path& copy,
                                       const fs::path& pending,
                                       const fs::path& download) {
  InstallerCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", InstallerScript(relaunch)};
  command.env = {{"UPD_PID", IntToString(pid)},
                 {"UPD_SETUP", copy.string()},
                 {"UPD_PENDING", pending.string()},
                 {"UPD_DOWNLOAD", download.string()},
                 {"UPD_RUN", copy.parent_path().string()}};
  return command;
}

// Copies setup into a new private run folder and verifies the signature on that copy; any failure
// removes the folder, and *copy is written only on kReady.
InstallerCopy CopyCheckedInstaller(const fs::path& setup,
                                   const fs::path& folder,
                                   const std::string& version,
                                   const std::string& sig,
                                   const std::string& key, fs::path* copy) {
  const fs::path run = CreatePrivateFolder(folder / kRunFolderPrefix);
  if (run.empty()) return InstallerCopy::kFileError;
  const fs::path file = run / "setup.exe";
  if (!CopyToNewFile(setup, file, true)) {
    RemoveTree(run);
    return InstallerCopy::kFileError;
  }
  // Checked where it runs from: nothing but this user can change it there.
  if (!VerifyInstallerSignature(file, version, sig, key)) {
    RemoveTree(run);
    return InstallerCopy::kBadSignature;
  }
  *copy = file;
  return InstallerCopy::kReady;
}

// On kReady the detached shell waits for this process's pid to end before running setup; a bad
// signature also drops the pending update, while a copy error leaves it in place.
bool RunInstallerCommand(bool relaunch) {
  PendingUpdate pending;
  ReadPendingUpdate(&pending);
  std::string sig;
  ReadFileBytes(UpdateSignaturePath(), &sig);
  fs::path copy;
  switch (CopyCheckedInstaller(UpdateSetupPath(), UpdateFolder(),
                               pending.version, sig, g_site.update_key,
                               &copy)) {
    case InstallerCopy::kReady:
      break;
    case InstallerCopy::kBadSignature:
      LogLine("[upd] signature check failed for v" + pending.version);
      DropPendingUpdate();
      return false;
    case InstallerCopy::kFileError:
      LogLine("[upd] cannot copy the installer for its run");
      return false;
  }
  InstallerCommand command =
      BuildInstallerCommand(relaunch, platform::CurrentProcessId(), copy,
                            UpdatePendingPath(), UpdateSetupPath());
  int error = 0;
  if (platform::LaunchDetached(command.program, command.args, command.env,
                               &error))
    return true;
  // When the launch fails, no script runs to clean up, so the run folder is removed here.
  RemoveTree(copy.parent_path());
  LogLine("[upd] CreateProcess powershell failed err=" + IntToString(error));
  return false;
}

}  // namespace box
