// SPDX-License-Identifier: MIT
#include "update/update_folder.h"

#include <cstdlib>
#include <string>

#include "base/program_dir.h"
#include "base/text.h"
#include "base/utf16.h"
#include "platform/files.h"
#include "state/site_config.h"

namespace box {
namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The per-user data root: LOCALAPPDATA under the length rule, else the XDG
// data home ($XDG_DATA_HOME, else ~/.local/share), else the program folder.
fs::path DataRoot() {
  std::string local = Env("LOCALAPPDATA");
  if (!local.empty() && Utf8ToWide(local).size() < 512) return fs::path(local);
  // Relative XDG paths are to be ignored, as the XDG rules say.
  std::string xdg = Env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return fs::path(xdg);
  std::string home = Env("HOME");
  if (!home.empty() && home.front() == '/')
    return fs::path(home) / ".local" / "share";
  return ProgramDir();
}

}  // namespace

fs::path UpdateRoot() { return DataRoot() / "VEMOBox"; }

fs::path UpdateFolder() {
  const std::string& spid = g_site.spid;
  fs::path folder = UpdateRoot() / "update" /
                    SafeFileName(spid.empty() ? std::string("box") : spid);
  CreateFolderChain(folder);
  return folder;
}

fs::path UpdateSetupPath() { return UpdateFolder() / "setup.exe"; }
fs::path UpdatePartPath() { return UpdateFolder() / "setup.exe.part"; }
fs::path UpdatePendingPath() { return UpdateFolder() / "pending.json"; }
fs::path UpdateSignaturePath() { return UpdateFolder() / "setup.exe.sig"; }

}  // namespace box
