// SPDX-License-Identifier: MIT
// Addresses and form bodies. Stateless and safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace box {

// Percent-encoding of every byte except A-Z a-z 0-9 - _ . ~ (space too).
std::string UrlEncode(std::string_view text);

// An address for the run log: the value of each query parameter becomes
// "*" ("?ticket=abc&x" -> "?ticket=*&x"); scheme, host, path and fragment
// stay.
std::string RedactUrlQuery(std::string_view url);

}  // namespace box
