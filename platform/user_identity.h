// SPDX-License-Identifier: MIT
#pragma once

namespace box::platform {

// Whether the process runs with the superuser's rights.
bool RunningAsSuperuser();

// The number of the user whose rights the process runs with.
unsigned CurrentUserId();

}  // namespace box::platform
