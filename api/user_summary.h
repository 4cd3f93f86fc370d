// SPDX-License-Identifier: MIT
// The user summary that the pages show in the account view.
#pragma once

#include <string>

namespace box {

// {"code":0,"name":…,"uid":…,"reg_at":…,"phone":…,"wallet":…,"recharge":…,
// "pwd_at":…,"cache_mb":…,"crash_count":…,"crash_last":…} (wallet and
// recharge as JsonFigure writes them) from a
// "/boxapi/user" reply body; missing members give "" or 0. cache_mb is the
// size of ProgramDir/cache and ProgramDir/profiles in whole MiB.
std::string UserSummaryJson(const std::string& body);

}  // namespace box
