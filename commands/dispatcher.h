// SPDX-License-Identifier: MIT
// The page requests made through vemoHost.call. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "browser/bridge_reply.h"

namespace box {

struct FrameWindow;

// Runs one command for the calling browser's window and account and answers
// through reply exactly once (at once, or when a server request completes).
void DispatchCommand(const std::string& command, const std::string& data,
                     FrameWindow* window, int32_t alt, BridgeReply reply);

}  // namespace box
