// SPDX-License-Identifier: MIT
// The downloaded installer waiting to run ("pending.json" beside "setup.exe"
// in the update folder) and its hand-over to the installer process.
// Main thread of the main process only.
#pragma once

#include <cstdint>
#include <string>

namespace box {

// "pending.json": {"version":"…","tries":N}. tries counts how many times the
// installer command was started for this version.
struct PendingUpdate {
  std::string version;
  int32_t tries = 0;
};

// The record's text: {"version":"…","tries":N}, no spaces.
std::string PendingUpdateText(const std::string& version, int32_t tries);

// Writes "pending.json" whole (creating the update folder); false on failure.
bool WritePendingUpdate(const std::string& version, int32_t tries);

// Reads "pending.json"; false when it cannot be read. Unreadable members give
// "" and 0.
bool ReadPendingUpdate(PendingUpdate* out);

// The validity test: "pending.json" readable, its version non-empty,
// "setup.exe" present and the version newer than the running one. *version
// (when given) receives the pending version whenever the file was readable.
bool ValidPendingUpdate(std::string* version);

// Deletes "pending.json", "setup.exe" and its signature; missing files are
// no error.
void DropPendingUpdate();

// Starts the installer command for a valid pending update (at most once per
// process, at most two starts per downloaded version). setup.exe is checked
// against its signature and the site's key first; a forged one is deleted
// and never run. True when an installer command is running for this
// process, started now or earlier.
bool ApplyPendingUpdate(bool relaunch);

// The start-up check, run before the engine starts. True: an installer
// command was started and the caller must end the process at once (exit 0).
bool StartupUpdateCheck();

// Forgets that an installer command was started; tests only.
void ResetUpdateStartedForTest();

}  // namespace box
