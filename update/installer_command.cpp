// SPDX-License-Identifier: MIT
#include "update/installer_command.h"

#include "base/run_log.h"
#include "base/text.h"
#include "update/update_folder.h"

namespace box {

namespace {

// Waits while UPD_PID is alive (a zombie counts as ended: its owner may not
// have reaped it yet), 300 ms per check, at most 600 checks.
constexpr char kWaitPart[] =
    "n=0\n"
    "alive(){ kill -0 \"$UPD_PID\" 2>/dev/null || return 1;"
    " s=$(sed 's/.*) //;s/ .*//' \"/proc/$UPD_PID/stat\" 2>/dev/null);"
    " [ \"$s\" != Z ]; }\n"
    "while [ $n -lt 600 ] && alive; do sleep 0.3; n=$((n+1)); done\n";

constexpr char kCleanPart[] =
    "if [ $? -eq 0 ]; then rm -f \"$UPD_PENDING\" \"$UPD_SETUP\" "
    "\"$UPD_SETUP.sig\"; fi\n";

}  // namespace

std::vector<std::string> InstallerArguments(bool relaunch) {
  std::vector<std::string> args = {"/VERYSILENT", "/NORESTART",
                                   "/SUPPRESSMSGBOXES", "/NOCANCEL",
                                   "/NORESTARTAPPLICATIONS"};
  if (relaunch) args.push_back("/LAUNCH=1");
  return args;
}

std::string InstallerScript(bool relaunch) {
  std::string run = "\"$UPD_SETUP\"";
  for (const std::string& arg : InstallerArguments(relaunch)) run += " " + arg;
  return std::string(kWaitPart) + run + "\n" + kCleanPart;
}

InstallerCommand BuildInstallerCommand(bool relaunch, int pid,
                                       const std::filesystem::path& setup,
                                       const std::filesystem::path& pending) {
  InstallerCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", InstallerScript(relaunch)};
  command.env = {{"UPD_PID", IntToString(pid)},
                 {"UPD_SETUP", setup.string()},
                 {"UPD_PENDING", pending.string()}};
  return command;
}

bool RunInstallerCommand(bool relaunch) {
  InstallerCommand command =
      BuildInstallerCommand(relaunch, platform::CurrentProcessId(),
                            UpdateSetupPath(), UpdatePendingPath());
  int error = 0;
  if (platform::LaunchDetached(command.program, command.args, command.env,
                               &error))
    return true;
  LogLine("[upd] CreateProcess powershell failed err=" + IntToString(error));
  return false;
}

}  // namespace box
