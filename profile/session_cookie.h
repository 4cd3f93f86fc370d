// SPDX-License-Identifier: MIT
// The VAVAZO session cookie of an account's profile (AccountProfile(alt)).
// Main thread only.
#pragma once

#include <string>

class QWebEngineProfile;

namespace box {

// Name of the session cookie on the platform's web API.
inline constexpr char kSessionCookieName[] = "VAVAZO";

// Puts VAVAZO=sid into the profile's cookie store for ApiUrl("/"): host-only,
// path "/", HttpOnly, not secure, a session cookie (no expiry: it ends with
// the run, and the box sets it again at each start). Also hands it to
// the account's API cookie jar so that the next request carries it. Nothing
// happens for an empty sid or an empty API base (an earlier cookie stays).
// Logs "[cookie] set VAVAZO for " + url.
void SetSessionCookie(QWebEngineProfile* profile, const std::string& sid);

// Deletes the VAVAZO cookie for ApiUrl("/") from the profile's store and the
// account's API cookie jar. No log line.
void ClearSessionCookie(QWebEngineProfile* profile);

}  // namespace box
