// SPDX-License-Identifier: MIT
// Fatal start-up messages.
#pragma once

#include <string_view>

namespace box::platform {

// Writes the text (UTF-8) and a line feed to standard error, then, when a
// display is available, shows it in a modal error dialog with the caption
// and an OK button and returns once the user has dismissed it. Main thread
// only; usable before the application object exists.
void ShowErrorBox(std::string_view text, std::string_view caption);

}  // namespace box::platform
