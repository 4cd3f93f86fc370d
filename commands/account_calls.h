// SPDX-License-Identifier: MIT
// The account calls of the pages and of start-up: the sign-in probe, "user",
// "home", "servers", "gamesite", and the alt sign-ins "altAdd" and
// "altLaunch". Each sends one API request (altLaunch at most two) and
// answers once from the completion. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/reply.h"

namespace box {

// Start-up: restores the main session cookie, asks "/boxapi/user" and opens
// the lobby (signed in) or the sign-in window. A 401 with a stored session
// clears it; a network failure keeps it.
void StartupProbe();

// "user": GET /boxapi/user for the account; answers the user summary.
void RequestUser(int32_t account_id, Reply reply);

// "home": GET /boxapi/home for the account; answers the body. A 401 for the
// main account signs it out here and returns to the sign-in window.
void RequestHome(int32_t account_id, Reply reply);

// "servers" / "gamesite": GET with ?gid= for the account; a JSON object body
// goes to the page unchanged, anything else as a fixed empty object.
void RequestServers(int32_t gid, int32_t account_id, Reply reply);
void RequestGameSite(int32_t gid, int32_t account_id, Reply reply);

// "altAdd": args {"username","password","memo","id"}; signs the alt in within
// its own profile and stores it.
void AltAdd(const std::string& args, Reply reply);

// "altLaunch": args {"id"}; checks the alt's session, signs it in again once
// with the stored password when needed, and opens its lobby tab.
void AltLaunch(const std::string& args, Reply reply);

}  // namespace box
