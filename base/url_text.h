// SPDX-License-Identifier: MIT
// Addresses and form bodies. Stateless and safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace box {

// Percent-encoding of every byte except A-Z a-z 0-9 - _ . ~ (space too).
std::string UrlEncode(std::string_view text);

// An address for the run log: the user part of its authority
// ("alice:pw@") and its fragment ("#access_token=...") go, and the value of
// each query parameter becomes "*" ("?ticket=abc&x" -> "?ticket=*&x");
// scheme, host, port and path stay.
std::string RedactUrl(std::string_view url);

}  // namespace box
