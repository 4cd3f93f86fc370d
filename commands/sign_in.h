// SPDX-License-Identifier: MIT
// The sign-in commands of the pages: "login", "register" and "captcha".
// Each sends one API request and answers the page once from its completion
// (a login with a missing field at once), always with the ok flag true.
#pragma once

#include <cstdint>
#include <string>

#include "base/reply.h"

namespace box {

// Signs the main account in (whatever browser asked). args: {"username",
// "password", "remember"}. On success: MainSession, the main session cookie,
// Prefs session_id and remember_user (saved).
void Login(const std::string& args, Reply reply);

// Registers an account in the calling account's profile. args: {"username",
// "password", "password_confirm", "captcha"}. On success: MainSession and,
// with a sid, Prefs session_id (saved) and the session cookie.
void Register(const std::string& args, int32_t account_id, Reply reply);

// Fetches a captcha picture in the calling account's profile and answers
// {"url":"data:image/png;base64,…"} (or {"url":""}). A sid in the reply
// becomes that account's session.
void RequestCaptcha(int32_t account_id, Reply reply);

}  // namespace box
