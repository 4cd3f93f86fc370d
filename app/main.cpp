// SPDX-License-Identifier: MIT
// Process entry of di_rar.

#include "app/crash_log.h"
#include "app/program_dir.h"
#include "app/run_log.h"
#include "app/startup.h"
#include "state/site_config.h"

int main(int argc, char** argv) {
  box::ProgramDir();  // fixed before anything reads it
  box::LoadConfig();
  if (std::optional<std::string> path = box::DumpConfigPath(argc, argv)) {
    box::DumpConfig(*path);
    return box::kExitOk;  // nothing else in this run: no log, no engine
  }

  box::OpenRunLog(box::ProgramDir() / "box.log");
  box::WriteStartLines();
  if (!box::CheckSiteConfig()) return box::kExitNoSiteConfig;
  box::InstallCrashFilter();

  box::LogLine("[box] bye");
  return box::kExitOk;
}
