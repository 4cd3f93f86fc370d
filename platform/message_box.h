// SPDX-License-Identifier: MIT
// Fatal start-up messages and notices to the player.
#pragma once

#include <string_view>

namespace box::platform {

// Writes the text (UTF-8) and a line feed to standard error, then, when a
// display is available, shows it in a modal error dialog with the caption
// and an OK button and returns once the user has dismissed it. Main thread
// only; usable before the application object exists.
void ShowErrorBox(std::string_view text, std::string_view caption);

// Writes the text and a line feed to standard error and, when a display is
// available, shows it in a warning dialog that does not block: the call
// returns at once and the dialog deletes itself when closed. Needs the
// application object; main thread only.
void ShowNotice(std::string_view text, std::string_view caption);

}  // namespace box::platform
