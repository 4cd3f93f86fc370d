// SPDX-License-Identifier: MIT
#include "platform/user_identity.h"

#include <unistd.h>

namespace box::platform {

// Uses the effective user id, so a setuid binary reports its owner's rights.
bool RunningAsSuperuser() { return ::geteuid() == 0; }

unsigned CurrentUserId() { return ::geteuid(); }

}  // namespace box::platform
