// SPDX-License-Identifier: MIT
#include "update/installer_handover.h"

#include <system_error>

#include "platform/file_io.h"
#include "platform/files.h"
#include "update/pending_update.h"
#include "update/update_folder.h"
#include "update/update_signature.h"

namespace box {

namespace {

namespace fs = std::filesystem;

}  // namespace

bool InstallerSignatureUsable(const std::string& sig, const std::string& key) {
  std::string raw;
  return !key.empty() && DecodeBase64Exact(sig, 64, &raw);
}

void DropDownloadFiles(const DownloadFiles& files) {
  RemoveQuietly(files.part);
  RemoveQuietly(files.final_path);
  RemoveQuietly(files.record);
}

HandOver HandOverInstaller(const DownloadFiles& files,
                           const std::string& version, const std::string& sig,
                           const std::string& key, const std::string& digest) {
  if (!VerifyInstallerDigest(digest, version, sig, key)) {
    DropDownloadFiles(files);
    return HandOver::kBadSignature;
  }
  platform::MakeRunnableByOwner(files.part);  // setup.exe is run as a program
  RemoveQuietly(files.final_path);
  std::error_code ec;
  fs::rename(files.part, files.final_path, ec);
  // The signature stays beside setup.exe for the check before it runs;
  // the record comes last, so a record always has both.
  if (!ec && ReplaceFileAtomically(files.sig, sig) &&
      ReplaceFileAtomically(files.pending, PendingUpdateText(version, 0))) {
    RemoveQuietly(files.record);
    return HandOver::kInstalled;
  }
  DropDownloadFiles(files);
  RemoveQuietly(files.pending);
  RemoveQuietly(files.sig);
  return HandOver::kFileError;
}

}  // namespace box
