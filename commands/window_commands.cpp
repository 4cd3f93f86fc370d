// SPDX-License-Identifier: MIT
#include "commands/window_commands.h"

namespace box {

void WindowCommand(const std::string&, FrameWindow*, int32_t) {}

}  // namespace box
