// SPDX-License-Identifier: MIT
// Numbers, file names and run-log text. Stateless and safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace box {

// n in decimal, as "%d" prints it.
std::string IntToString(int32_t n);

// One "%d" of sscanf at the start of `text`: optional blanks, an optional
// sign, decimal digits, which are then taken off `text`. Values beyond the
// int32 range are limited to it. Nothing (and `text` untouched) when no
// digit follows.
std::optional<int32_t> ScanInt(std::string_view& text);

// Same length; every byte but A-Z a-z 0-9 - _ . becomes "_".
std::string SafeFileName(std::string_view text);

// Text from outside (a page, a server) made fit for one run-log line: CR,
// LF, tab and the other control characters (C0, DEL, C1, U+2028, U+2029)
// become escapes ("\r", "\n", "\t", "\xNN", "\uNNNN"), invalid UTF-8
// becomes U+FFFD, and text longer than max_chars characters is cut there
// and ended with "…".
std::string LogSafeText(std::string_view text, size_t max_chars);

}  // namespace box
