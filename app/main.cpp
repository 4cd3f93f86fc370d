// SPDX-License-Identifier: MIT
// Process entry of di_rar.

#include "app/single_instance.h"
#include "app/startup.h"
#include "base/crash_log.h"
#include "base/program_dir.h"
#include "base/run_log.h"
#include "platform/stderr_capture.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/site_config.h"
#include "update/pending_update.h"

int main(int argc, char** argv) {
  box::ProgramDir();  // fixed before anything reads it
  box::LoadConfig();
  if (std::optional<std::string> path = box::DumpConfigPath(argc, argv)) {
    box::DumpConfig(*path);
    return box::kExitOk;  // nothing else in this run: no log, no engine
  }

  // The engine runs its own helper process; a run started as one of the
  // engine's helpers has nothing to do here and ends before any update check.
  if (box::HasTypeSwitch(argc, argv)) return box::kExitOk;
  // Two boxes would overwrite each other's saves: a later start hands over.
  if (const box::InstanceClaim claim = box::ClaimSingleInstance();
      claim != box::InstanceClaim::kFirst) {
    box::AttachRunLog(box::ProgramDir() / "box.log");
    box::LogLine(claim == box::InstanceClaim::kHandedOver
                     ? "[box] already running: this start handed over and ended"
                     : "[box] already running: the running box did not answer; "
                       "this start ended");
    return box::kExitOk;
  }
  if (box::StartupUpdateCheck()) {
    // The installer took over; what the check said joins the last run's
    // log, which the next start empties.
    box::AttachRunLog(box::ProgramDir() / "box.log");
    box::WriteHeldLines();
    return box::kExitOk;
  }

  box::OpenRunLog(box::ProgramDir() / "box.log");
  box::WriteStartLines();
  box::WriteHeldLines();  // what the steps before the log had to say
  // The engine writes its messages to standard error (it has no log file
  // of its own here); they go to cef.log, the box's own to the terminal.
  if (!box::platform::CaptureStandardError(box::ProgramDir() / "cef.log"))
    box::LogLine(
        "[box] cef.log cannot be written; engine messages stay on "
        "standard error");
  box::RemoveStaleDataTempFiles();
  if (!box::CheckSiteConfig()) return box::kExitNoSiteConfig;
  box::InstallCrashFilter();

  const std::string flash = box::FindFlashOrStop();
  if (flash.empty()) return box::kExitNoFlash;
  box::LoadAlts();
  box::SetAsideUnreadableDataFiles();  // before anything saves over them

  const int code = box::RunEngine(argc, argv, flash);
  if (code != box::kExitOk) return code;  // the engine never started

  box::LogLine("[box] bye");
  box::ApplyPendingUpdate(false);  // the installer runs after this process
  return box::kExitOk;
}
