// SPDX-License-Identifier: MIT
// The window and session commands pages send through vemoHost.win.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace box {

class FrameWindow;

// Interprets one command text for the calling browser's window and alt.
// Nothing happens for a null window or an unknown text; no answer.
void WindowCommand(const std::string& text, FrameWindow* window, int32_t alt);

}  // namespace box
