// SPDX-License-Identifier: MIT
// The run log: box.log in the program folder, emptied at each start, one
// line per call, each ended by CR LF. Only the browser process opens it.
#pragma once

#include <filesystem>
#include <string_view>

namespace box {

// Remembers the path (in UTF-8) and empties the file, creating it when
// missing. A file that cannot be opened is not reported.
// Only called during start-up, before anything logs.
void OpenRunLog(const std::filesystem::path& path);

// Remembers the path without emptying the file: for a start that ends at
// once beside a running box, whose log this is.
void AttachRunLog(const std::filesystem::path& path);

// Appends text + "\r\n". Does nothing until OpenRunLog has been called.
// The file is opened, written and closed on every call, so the line is with
// the operating system when this returns; nothing is reported on failure.
void LogLine(std::string_view text);

// Like LogLine once the log is open; before that (the preferences are read
// before the log opens) the line is held until WriteHeldLines.
void LogLineSoon(std::string_view text);
// Writes the held lines, in order, and forgets them. Start-up calls it right
// after the start lines.
void WriteHeldLines();

}  // namespace box
