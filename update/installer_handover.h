// SPDX-License-Identifier: MIT
// The end of an installer download: the finished part checked against its
// signature, renamed to "setup.exe" and recorded as the pending update; or,
// when it does not hold, the download's files removed. Runs on any thread
// (the download runs it on its writer's thread).
#pragma once

#include <filesystem>
#include <string>

namespace box {

// The files of one download in the update folder.
struct DownloadFiles {
  std::filesystem::path part;        // setup.exe.part
  std::filesystem::path final_path;  // setup.exe
  std::filesystem::path record;      // which download the part belongs to
  std::filesystem::path pending;     // pending.json
  std::filesystem::path sig;         // setup.exe.sig
};

// False when no installer could be checked against sig: the site has no
// key, or sig is not base64 of 64 bytes. Such a download is refused before
// a byte is fetched.
bool InstallerSignatureUsable(const std::string& sig, const std::string& key);

enum class HandOver { kInstalled, kBadSignature, kFileError };

// digest: the part's SHA-256 as it was written. Only when the signature
// holds does the part become setup.exe (runnable), with the signature beside
// it and then the pending record; otherwise, and when a file cannot be
// written, the download's files go.
HandOver HandOverInstaller(const DownloadFiles& files,
                           const std::string& version, const std::string& sig,
                           const std::string& key, const std::string& digest);

// Removes the part, setup.exe and the part's record.
void DropDownloadFiles(const DownloadFiles& files);

}  // namespace box
