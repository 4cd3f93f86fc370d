// SPDX-License-Identifier: MIT
// Where the update files live: <root>/VEMOBox/update/<site>, where root is
// the per-user data root (DataRoot, beside the data folder) and <site> is
// the site's spid ("box" when empty) in file-name-safe form.
#pragma once

#include <filesystem>

namespace box {

// The folder for this site's update files; created (with its parents)
// whenever it is computed. A creation failure is not reported here: writing
// into the folder fails later instead.
std::filesystem::path UpdateFolder();

// <root>/VEMOBox: the per-user root that the update folder and the
// installer's records share.
std::filesystem::path UpdateRoot();

// UpdateFolder() / "setup.exe", "setup.exe.part", "pending.json", and
// "setup.exe.sig" (the checked signature, kept for the check before running).
std::filesystem::path UpdateSetupPath();
std::filesystem::path UpdatePartPath();
std::filesystem::path UpdatePendingPath();
std::filesystem::path UpdateSignaturePath();

// Removes the file when it is there; a file that cannot go is left (its
// next use fails, or the next start tries again).
void RemoveQuietly(const std::filesystem::path& path);

}  // namespace box
