// SPDX-License-Identifier: MIT
// The per-user data folder and the protected files kept in it.
//
// Protected file layout: "VMBX", version byte 0x01, then the protected blob
// (ProtectBytes of the payload) to the end of the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace box {

// base + "/VEMOBox" [+ "/" + SafeFileName(code, else spid)], where base is
// LOCALAPPDATA when it holds 1..503 UTF-16 units, else the XDG data home
// ($XDG_DATA_HOME, else ~/.local/share), else ProgramDir(). Computed and
// created on the first call (g_site must be loaded by then); cached after.
const std::filesystem::path& DataFolder();

// Forgets the cached DataFolder so that the next call computes it again.
void ResetDataFolderForTest();

// Binds payload to the current user (entropy "vemo.pc.box.v1", description
// "vemo"). Empty on failure; an empty payload is protected too.
std::string ProtectBytes(std::string_view payload);
// Empty for an empty, damaged or foreign blob.
std::string UnprotectBytes(std::string_view blob);

// Reads DataFolder()/name. True only when the file is well formed and its
// blob unprotects to a non-empty payload; *payload is then set. For a file
// that cannot be read, is short, or has another magic or version, false and
// *payload untouched; for a refused blob, false and *payload emptied.
bool ReadProtectedFile(std::string_view name, std::string* payload);

// Protects payload and replaces DataFolder()/name with the container
// atomically (temporary file, flush, rename). When protection fails nothing
// is written. True when the file was replaced; callers may ignore it.
bool WriteProtectedFile(std::string_view name, std::string_view payload);

}  // namespace box
