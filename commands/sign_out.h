// SPDX-License-Identifier: MIT
// Signing the main account out, written once for the three ways it happens:
// the player signs out, the server says the session has expired, or the
// start-up probe finds the stored session refused. Main thread only.
#pragma once

#include <cstdint>

namespace box {

// Forgets the main account's session on this machine: the stored session
// id (preferences saved), the session cookie in the main profile's store
// and API cookie jar, and the signed-in state. Windows that the main
// account's pages opened close; the box's own windows stay as they are.
void ForgetMainSession();

// Opens the sign-in window and closes every window but "login" and
// "altadd".
void ReturnToLogin();

// The "logout" window command of a page in account `alt`: the server is
// told (best effort, not awaited) for that account and for the main one,
// both session cookies go, the main session is forgotten and the sign-in
// window comes back; the windows both accounts' pages opened close.
// Whichever page asks, the main account is signed out.
void SignOut(int32_t alt);

}  // namespace box
