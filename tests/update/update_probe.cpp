// SPDX-License-Identifier: MIT
// A stand-in for the box's process around the update hand-over, so tests can
// watch the installer command wait for a real process to end and count tries
// across restarts. Usage: update_probe LOG VERSION UPDATE_KEY ACTION...
//   startup        the start-up check; prints "startup=1" or "startup=0"
//   apply-quit     ApplyPendingUpdate(false); prints "apply=1|0"
//   apply-relaunch ApplyPendingUpdate(true); prints "apply=1|0"
//   sleep:MS       waits before going on (the process stays alive)
//   replace-setup:FILE
//                  copies FILE over the update folder's setup.exe, as
//                  anything that changes it after its check would
// The update folder comes from the environment, as in the box.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "base/run_log.h"
#include "state/site_config.h"
#include "update/pending_update.h"
#include "update/update_folder.h"

int main(int argc, char** argv) {
  if (argc < 4) return 64;
  box::OpenRunLog(argv[1]);
  box::g_site = box::DefaultSiteConfig();
  box::g_site.spid = "dev";
  box::g_site.version = argv[2];
  box::g_site.update_key = argv[3];
  for (int i = 4; i < argc; ++i) {
    std::string action = argv[i];
    if (action == "startup") {
      std::printf("startup=%d\n", box::StartupUpdateCheck() ? 1 : 0);
    } else if (action == "apply-quit" || action == "apply-relaunch") {
      bool relaunch = action == "apply-relaunch";
      std::printf("apply=%d\n", box::ApplyPendingUpdate(relaunch) ? 1 : 0);
    } else if (action.rfind("sleep:", 0) == 0) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::stoi(action.substr(6))));
    } else if (action.rfind("replace-setup:", 0) == 0) {
      std::error_code ec;
      std::filesystem::copy_file(
          action.substr(14), box::UpdateSetupPath(),
          std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) return 65;
    } else {
      return 64;
    }
    std::fflush(stdout);
  }
  return 0;
}
