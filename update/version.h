// SPDX-License-Identifier: MIT
// Version texts: four decimal integers separated by "." ("1.2.10" is
// 1.2.10.0); parts that are missing or unreadable count as 0.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace box {

// The four parts as "%d.%d.%d.%d" reads them: reading stops at the first
// part that does not parse, and out-of-range numbers are clamped.
std::array<int32_t, 4> ParseVersion(std::string_view text);

// Negative, zero or positive as a is older than, equal to or newer than b;
// the first unequal part decides.
int CompareVersions(std::string_view a, std::string_view b);

// True when `version` is newer than the running version (the site's).
bool NewerThanRunning(std::string_view version);

}  // namespace box
