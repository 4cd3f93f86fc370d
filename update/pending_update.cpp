// SPDX-License-Identifier: MIT
#include "update/pending_update.h"

#include <filesystem>

#include "base/json_text.h"
#include "base/run_log.h"
#include "base/text.h"
#include "platform/files.h"
#include "state/site_config.h"
#include "update/installer_command.h"
#include "update/update_folder.h"
#include "update/update_signature.h"
#include "update/version.h"

namespace box {

namespace {

// An installer command has been started by this process. Main thread only.
bool g_started = false;

}  // namespace

// HandOverInstaller uses this text with tries 0, so a fresh download's record starts with no
// starts counted; ("1.2.3", 0) gives {"version":"1.2.3","tries":0}.
std::string PendingUpdateText(const std::string& version, int32_t tries) {
  return JsonText(JsonValue{{"version", version}, {"tries", tries}});
}

bool WritePendingUpdate(const std::string& version, int32_t tries) {
  // Replaced as a whole, so a crash never leaves a half-written record.
  return ReplaceFileAtomically(UpdatePendingPath(),
                               PendingUpdateText(version, tries));
}

// True whenever the bytes could be read, even when they are not the expected JSON; callers then
// see version "" and treat the record as invalid.
bool ReadPendingUpdate(PendingUpdate* out) {
  std::string text;
  if (!ReadFileBytes(UpdatePendingPath(), &text)) return false;
  const JsonFields fields(text);
  out->version = fields.String("version", "");
  out->tries = fields.Int("tries", 0);
  return true;
}

bool ValidPendingUpdate(std::string* version) {
  PendingUpdate pending;
  if (!ReadPendingUpdate(&pending)) return false;
  // Filled before the other checks, so the caller gets the version even when the result is false.
  if (version) *version = pending.version;
  return !pending.version.empty() && FileExists(UpdateSetupPath()) &&
         NewerThanRunning(pending.version);
}

void DropPendingUpdate() {
  RemoveQuietly(UpdatePendingPath());
  RemoveQuietly(UpdateSetupPath());
  RemoveQuietly(UpdateSignaturePath());
}

bool ApplyPendingUpdate(bool relaunch) {
  std::string version;
  if (!ValidPendingUpdate(&version)) return false;
  // Checked only after validity, so a repeated call in the same process reports the running
  // watchdog instead of starting a second one.
  if (g_started) return true;
  PendingUpdate pending;
  // Just read by ValidPendingUpdate; if this read fails, tries stays 0.
  ReadPendingUpdate(&pending);
  // The first start writes tries 1 and the second writes 2, so a third attempt at the same version
  // gives up and drops the files.
  if (pending.tries >= 2) {
    LogLine("[upd] give up " + version + " after " +
            IntToString(pending.tries) + " tries");
    DropPendingUpdate();
    return false;
  }
  // The file may have changed since its download was checked.
  std::string sig;
  // A missing signature file leaves sig empty, which fails the check below and drops the update.
  ReadFileBytes(UpdateSignaturePath(), &sig);
  if (!VerifyInstallerSignature(UpdateSetupPath(), version, sig,
                                g_site.update_key)) {
    LogLine("[upd] signature check failed for v" + version);
    DropPendingUpdate();
    return false;
  }
  // On failure nothing is recorded, so neither tries nor g_started changes and a later call tries
  // again.
  if (!RunInstallerCommand(relaunch)) return false;
  // Counted only after the watchdog is running; a failed write is not treated as failure here.
  WritePendingUpdate(version, pending.tries + 1);
  g_started = true;
  LogLine("[upd] watchdog started for " + version +
          (relaunch ? " (relaunch)" : " (quit)"));
  return true;
}

bool StartupUpdateCheck() {
  PendingUpdate pending;
  if (!ReadPendingUpdate(&pending)) return false;
  // The relaunch form is used, so the app comes back after setup; a record that is no longer newer
  // is dropped with its files.
  if (!pending.version.empty() && NewerThanRunning(pending.version)) {
    LogLine("[upd] pending " + pending.version + " found at startup, applying");
    return ApplyPendingUpdate(true);
  }
  DropPendingUpdate();
  return false;
}

void ResetUpdateStartedForTest() { g_started = false; }

}  // namespace box
