// SPDX-License-Identifier: MIT
// Crash reports from fatal signals. The handlers write one small report file
// per crash and then let the process die of the signal it received.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace box::platform {

// A date and time broken down to the second.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Calendar fields of a count of seconds since 1970-01-01 00:00:00 (Gregorian
// calendar, no leap seconds). Pure arithmetic, safe inside a signal handler.
CivilTime CivilTimeFromSeconds(int64_t seconds);

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. On such
// a signal the handler creates `folder` (and missing parents) and writes the
// file YYYYMMDDhhmmss.log there, named after the local time, with the four
// CR LF lines "time=YYYY-MM-DD hh:mm:ss", "code=0x" + the signal number as
// eight upper-case hex digits, "address=" + the faulting address as at least
// eight upper-case hex digits (0 when the signal carries none), and "cef=" +
// version_text; a report of the same second replaces the older one. The
// report is owner-only (0600) even when it replaces an older file; a link,
// FIFO or other non-file in its place is removed, never written through.
// Then the default action is restored and the signal raised again.
// The folder, the text and the local UTC offset are fixed here, so the
// handler only does async-signal-safe work. The calling thread also gets an
// alternate signal stack, so that its stack overflowing is reported too.
// Call from the main thread during start-up.
void InstallCrashHandlers(const std::filesystem::path& folder,
                          std::string_view version_text);

}  // namespace box::platform
