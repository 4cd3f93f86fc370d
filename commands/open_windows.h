// SPDX-License-Identifier: MIT
// Opening every kind of window of the box. Each opener brings an open
// window with the same key to the front instead of opening a second one.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace box {

struct FrameWindow;

// A window asked for by a page through vemoHost.open (kind, JSON params).
void OpenKind(const std::string& kind, const std::string& params,
              FrameWindow* window, int32_t alt);

// The sign-in window "login".
void OpenLogin();
// The tabbed lobby window with the main account's page; alt != 0 also
// shows that alt's tab.
void OpenLobby(int32_t alt);

}  // namespace box
