// SPDX-License-Identifier: MIT
#include "update/update_folder.h"

#include <string>
#include <system_error>

#include "base/text.h"
#include "platform/files.h"
#include "state/data_folder.h"
#include "state/site_config.h"

namespace box {
namespace fs = std::filesystem;

fs::path UpdateRoot() { return DataRoot() / "VEMOBox"; }

fs::path UpdateFolder() {
  const std::string& spid = g_site.spid;
  fs::path folder = UpdateRoot() / "update" /
                    SafeFileName(spid.empty() ? std::string("box") : spid);
  // This runs on every call, so each path helper below also creates the folder chain. A failure to
  // create it is not checked here and only shows when a file inside is written.
  CreateFolderChain(folder);
  return folder;
}

fs::path UpdateSetupPath() { return UpdateFolder() / "setup.exe"; }
fs::path UpdatePartPath() { return UpdateFolder() / "setup.exe.part"; }
fs::path UpdatePendingPath() { return UpdateFolder() / "pending.json"; }
fs::path UpdateSignaturePath() { return UpdateFolder() / "setup.exe.sig"; }

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  // The error_code overload of remove does not throw. A missing file or a failed removal only sets
  // ec, which is then ignored.
  fs::remove(path, ec);
}

}  // namespace box
