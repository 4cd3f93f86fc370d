// SPDX-License-Identifier: MIT
// Where a page call goes: vemoHost.win to the window commands, vemoHost.open
// to the openers, vemoHost.call to the command of that name. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "base/reply.h"
#include "browser/bridge.h"

namespace box {

class FrameWindow;

// The bridge's handler, installed at start-up: "$win" goes to WindowCommand,
// "$open" ("kind\nparams", params "{}" when absent) to OpenKind, other "$"
// names nowhere, and every other name to DispatchCommand.
void RoutePageCall(BridgeCall call);

// Runs one command for the calling browser's window and account and answers
// through reply exactly once (at once, or when a server request completes).
void DispatchCommand(const std::string& command, const std::string& data,
                     FrameWindow* window, int32_t alt, Reply reply);

}  // namespace box
