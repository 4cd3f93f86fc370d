// SPDX-License-Identifier: MIT
// The per-user data folder and the protected files kept in it.
//
// Protected file layout: "VMBX", version byte 0x01, then the protected blob
// (ProtectBytes of the payload) to the end of the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace box {

// LOCALAPPDATA is used only up to this many UTF-16 units, so that the
// root's own folder, "/VEMOBox" (8 units) after it, stays within 511 units.
inline constexpr size_t kMaxLocalAppDataUnits = 503;

// The per-user data root that the data folder, the update folder and the
// installer's records lie below: LOCALAPPDATA when it holds 1 to
// kMaxLocalAppDataUnits UTF-16 units, else the XDG data home
// ($XDG_DATA_HOME when absolute, else $HOME/.local/share), else
// ProgramDir(). Read from the environment at each call.
std::filesystem::path DataRoot();

// DataRoot() + "/VEMOBox" [+ "/" + SafeFileName(code, else spid)]. Computed
// and created on the first call (g_site must be loaded by then); cached
// after.
const std::filesystem::path& DataFolder();

// Forgets the cached DataFolder so that the next call computes it again.
void ResetDataFolderForTest();

// Binds payload to the current user (entropy "vemo.pc.box.v1", description
// "vemo"). Empty on failure; an empty payload is protected too.
std::string ProtectBytes(std::string_view payload);
// Empty for an empty, damaged or foreign blob.
std::string UnprotectBytes(std::string_view blob);

// Reads DataFolder()/name. A FIFO, device or link to one, or a file over
// kMaxDataFileBytes, is not read: false, and a run-log line (held until the
// log opens). True only when the file is well formed and its
// blob unprotects to a non-empty payload; *payload is then set. For a file
// that cannot be read, is short, or has another magic or version, false and
// *payload untouched; for a refused blob, false and *payload emptied.
bool ReadProtectedFile(std::string_view name, std::string* payload);

// A protected file that is there but cannot be read (no permission, no key
// file or another one, damaged, too large) is never saved over: the read
// remembers it, and SetAsideUnreadableDataFiles or, failing that, the next
// WriteProtectedFile moves it aside to <name>.unreadable-<YYYYMMDD-HHMMSS>
// first, with a run-log line saying why. A key file the box refuses is not
// such a case: nothing can be saved then, and the player is told about the
// key file instead.
//
// Moves aside the protected files that reads of this run found unreadable;
// the browser process calls it once both have been loaded.
void SetAsideUnreadableDataFiles();

// A protected file moved aside: its name and where it is kept now.
struct SetAsideFile {
  std::string name;
  std::filesystem::path kept;
};
// The files moved aside since the last call, each once: the player is told.
std::vector<SetAsideFile> TakeSetAsideFiles();

// Data files larger than this are not read (the defaults stay).
inline constexpr size_t kMaxDataFileBytes = size_t{16} << 20;

// Protects payload and replaces DataFolder()/name with the container
// atomically (temporary file, flush, rename). When protection fails nothing
// is written; an unreadable file in its place is moved aside first (above),
// and when that fails nothing is written either. True when the file was
// replaced. A failure writes a run-log
// line with its reason and, when `failure` is given, sets it to the reason
// for the player (the text after "保存失败：").
bool WriteProtectedFile(std::string_view name, std::string_view payload,
                        std::string* failure = nullptr);

// Deletes the temporary files that interrupted saves of prefs.dat and
// alts.dat left in the data folder; logs how many there were.
void RemoveStaleDataTempFiles();

}  // namespace box
