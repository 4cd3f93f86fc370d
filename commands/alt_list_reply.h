// SPDX-License-Identifier: MIT
// The alt list the lobby page shows, with the lobby's tab state.
#pragma once

#include <string>

namespace box {

// AltList() with "active":N, "live":[ids] and "asleep":[ids] added: active
// is the lobby's shown alt (its active_alt when tabbed, else its alt_id; 0
// without a lobby), live the alt ids that have a browser in the lobby,
// asleep those of them hibernating, both ascending.
std::string AltListReply();

}  // namespace box
