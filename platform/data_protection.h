// SPDX-License-Identifier: MIT
// Binding bytes to the current OS user: authenticated encryption under a
// random key that only this user can read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace box::platform {

// Encrypts payload for the current user. entropy and description are bound
// to the blob (both must be given again to unprotect it). Empty on any
// failure (no usable key, no randomness).
std::string ProtectForUser(std::string_view payload, std::string_view entropy,
                           std::string_view description);

// Reverses ProtectForUser. A damaged blob, another user's blob, or other
// entropy or description fails as a whole: the result is then empty.
std::string UnprotectForUser(std::string_view blob, std::string_view entropy,
                             std::string_view description);

// Where the user's key lives: $XDG_CONFIG_HOME (else ~/.config) +
// "/vemobox/user.key". Empty when no home folder is known.
std::filesystem::path UserKeyPath();

// Why the user's key file is refused; empty when it is usable or missing (a
// missing one is made at the first protection).
std::string KeyFileProblem();

}  // namespace box::platform
