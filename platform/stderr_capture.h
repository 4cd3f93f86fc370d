// SPDX-License-Identifier: MIT
// The engine's own messages: what the process and the helper processes it
// starts write to standard error goes into a bounded log file instead,
// while the box's messages to the player still reach the real standard
// error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace box::platform {

// Where the log starts a new file: past this size the file becomes
// "<name>.1" (replacing an older one) and a new one begins.
inline constexpr int64_t kEngineLogMaxBytes = 5 * 1024 * 1024;

// From now on standard error (descriptor 2, which helper processes inherit)
// goes through a pipe to `file`, appended, owner-only (0600), by a reader
// thread of its own. Once per process, before the engine starts; false (and
// standard error left as it was) when the file or pipe cannot be made.
bool CaptureStandardError(const std::filesystem::path& file,
                          int64_t max_bytes = kEngineLogMaxBytes);

// Writes text to the standard error the process had before the capture
// (to descriptor 2 when there is none). Any thread.
void WriteToStandardError(std::string_view text);

}  // namespace box::platform
