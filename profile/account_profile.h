// SPDX-License-Identifier: MIT
// The engine profiles of the accounts. The main account (account 0) uses one
// profile named "main" under ProgramDir/cache; alt N uses its own profile
// under ProgramDir/profiles/altN. Each is created on first use and kept for
// the run. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

class QWebEngineProfile;

namespace box {

// The profile of account `alt` (0: the main account, else the alt's id),
// created on demand; never nullptr.
QWebEngineProfile* AccountProfile(int32_t alt);

// The account whose profile `profile` is: 0 for the main account's, the
// alt's id for an alt's, -1 for a profile that belongs to no account.
int32_t AccountOfProfile(const QWebEngineProfile* profile);

// After alt `id` has been removed, or a new alt's first sign-in failed: its
// profile leaves the table, and once no page uses it any more the profile is
// released and its folder (cookies, storage, cache) deleted. At the latest
// this happens at shutdown.
void DiscardAltProfile(int32_t id);
// Called with the alt's id when the removal of a released profile's folder
// has ended (the folder stayed away, or the tries ran out). For tests; an
// empty hook (the default) is not called.
void SetAltFolderRemovedHookForTest(std::function<void(int32_t id)> hook);

// Releases every profile; called once at shutdown after all pages are gone.
void ReleaseAccountProfiles();

}  // namespace box
