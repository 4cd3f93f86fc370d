// SPDX-License-Identifier: MIT
// The run log: box.log in the program folder, emptied at each start, one
// line per call, each ended by CR LF. Only the browser process opens it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace box {

// box.log stops growing here: the line that would pass it is replaced by
// kRunLogFullLine, and later lines are dropped until the next start.
inline constexpr int64_t kRunLogMaxBytes = int64_t{10} << 20;
inline constexpr std::string_view kRunLogFullLine = "[box] run log full";

// Remembers the path (in UTF-8) and empties the file, creating it when
// missing. A file that cannot be opened is not reported. When the path holds
// something other than a regular file (a FIFO, a folder, a device), it is
// moved aside and a new log begins; when it cannot be moved, lines go
// nowhere. Either is said on standard error.
// Only called during start-up, before the held lines are written.
void OpenRunLog(const std::filesystem::path& path);

// Remembers the path without emptying the file: for a start that ends at
// once beside a running box, whose log this is.
void AttachRunLog(const std::filesystem::path& path);

// Appends text + "\r\n". Before OpenRunLog or AttachRunLog has been called
// the line is held (start-up steps run before the log opens) until
// WriteHeldLines. The file is opened, written and closed on every call, so
// the line is with the operating system when this returns; nothing is
// reported on failure, and nothing is written to anything but a regular file.
void LogLine(std::string_view text);

// The same as LogLine.
void LogLineSoon(std::string_view text);
// Writes the held lines, in order, and forgets them (they are dropped when
// the log is not open). Start-up calls it right after the start lines.
void WriteHeldLines();

}  // namespace box
