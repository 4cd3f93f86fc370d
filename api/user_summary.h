// SPDX-License-Identifier: MIT
// The user summary that the pages show in the account view.
#pragma once

#include <string>

namespace box {

// A double as a default-formatted output stream writes it: at most six
// significant digits, no trailing zeros (12.5, 100, 1.23457e+06). Values that
// JSON cannot hold (infinities, NaN) are written as 0.
std::string FormatNumber(double value);

// {"code":0,"name":…,"uid":…,"reg_at":…,"phone":…,"wallet":…,"recharge":…,
// "pwd_at":…,"cache_mb":…,"crash_count":…,"crash_last":…} from a
// "/boxapi/user" reply body; missing members give "" or 0. cache_mb is the
// size of ProgramDir/cache and ProgramDir/profiles in whole MiB.
std::string UserSummaryJson(const std::string& body);

}  // namespace box
