// SPDX-License-Identifier: MIT
#pragma once

namespace box::platform {

// Whether the process runs with the superuser's rights.
bool RunningAsSuperuser();

}  // namespace box::platform
