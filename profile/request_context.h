// SPDX-License-Identifier: MIT
// Browser profiles ("request contexts") of the accounts. The main account
// (account 0) uses one persistent profile; alt N uses its own profile under
// ProgramDir/profiles/altN, created on first use and kept for the run.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

class QWebEngineProfile;

namespace box {

// The main account's profile (the "global request context").
QWebEngineProfile* MainProfile();

// Alt `id`'s profile, created on demand (id >= 1).
QWebEngineProfile* AltRequestContext(int32_t id);

// nullptr for account 0 (which means the main profile), else the alt's.
QWebEngineProfile* AccountRequestContext(int32_t account_id);

// The profile that a request context stands for: MainProfile() for nullptr.
QWebEngineProfile* ProfileOf(QWebEngineProfile* context);

// The alt whose profile `context` is; 0 for nullptr or the main profile,
// -1 for a profile that belongs to no alt.
int32_t AltIdOfContext(QWebEngineProfile* context);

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
void ReleaseRequestContexts();

}  // namespace box
