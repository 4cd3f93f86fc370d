// SPDX-License-Identifier: MIT
// A private world for local-state tests: every per-user folder (data, config
// with the key file, home, program folder) points into one temporary folder,
// and the process-wide records start fresh.
#pragma once

#include <filesystem>
#include <string>

#include "base/program_dir.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/kept_state.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/support/temp_dir.h"

namespace box::test {

class StateEnv {
 public:
  StateEnv()
      : local_("LOCALAPPDATA", (dir_ / "local").string()),
        config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
        data_("XDG_DATA_HOME", (dir_ / "data").string()),
        home_("HOME", (dir_ / "home").string()) {
    SetProgramDirForTest(dir_ / "program");
    g_site = DefaultSiteConfig();
    g_site.code = "test";
    ForgetKeptState();
  }
  ~StateEnv() { ResetDataFolderForTest(); }

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path File(const std::string& name) const {
    return DataFolder() / name;
  }
  std::filesystem::path KeyFile() const {
    return dir_ / "config" / "vemobox" / "user.key";
  }

 private:
  TempDir dir_;
  ScopedEnv local_, config_, data_, home_;
};

// The payload of a protected file in the data folder; empty when unreadable.
inline std::string ReadPayload(const std::string& name) {
  std::string payload;
  return ReadProtectedFile(name, &payload) ? payload : std::string();
}

}  // namespace box::test
