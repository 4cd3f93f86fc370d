// SPDX-License-Identifier: MIT
// Shared set-up of the update tests: a private update folder, the running
// version, a recording fake installer and the probe process.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "state/site_config.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "update/update_signature.h"

namespace box::test {

// The installer's switches for an install without a question.
inline constexpr char kSilentInstall[] =
    "/VERYSILENT /NORESTART /SUPPRESSMSGBOXES /NOCANCEL "
    "/NORESTARTAPPLICATIONS";

// Points the update folder into a temporary folder (LOCALAPPDATA) and sets
// the running version; restores both on destruction.
class UpdateSandbox {
 public:
  explicit UpdateSandbox(const std::string& running_version);
  ~UpdateSandbox();

  const std::filesystem::path& root() const { return tmp_.path(); }
  std::filesystem::path folder() const;  // the update folder
  std::filesystem::path setup() const { return folder() / "setup.exe"; }
  std::filesystem::path pending() const { return folder() / "pending.json"; }
  std::filesystem::path runs() const { return root() / "runs.txt"; }
  std::filesystem::path log() const { return root() / "box.log"; }

  // A setup.exe that appends "<args> owner=<state of UPD_PID>" to runs()
  // and exits with the number in root()/exit_code (0 when missing), with
  // its signature for `version` under the sandbox's site key.
  void WriteFakeSetup(const std::string& version = "1.0.1") const;
  const std::string& public_key() const { return key_.public_key; }
  const std::string& secret_key() const { return key_.secret_key; }
  void SetSetupExitCode(int code) const;
  std::vector<std::string> Runs() const;

 private:
  TempDir tmp_;
  ScopedEnv local_;
  ScopedEnv runs_env_;
  SiteConfig saved_;
  UpdateKeyPair key_;
};

// Runs the probe (see update_probe.cpp) with the sandbox's log, the given
// version and actions; returns its standard output once it has ended.
std::string RunProbe(const UpdateSandbox& sandbox, const std::string& version,
                     const std::vector<std::string>& actions);

std::vector<std::string> ReadLines(const std::filesystem::path& path);

}  // namespace box::test
