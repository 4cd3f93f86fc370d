// SPDX-License-Identifier: MIT
// Crash reports: one small file per crash in ProgramDir/crashlogs, named
// after the local time of the crash, and the queries the pages report.
#pragma once

#include <string>
#include <string_view>

namespace box {

// The engine build the program reports in its run log and crash logs.
inline constexpr std::string_view kCefVersion = "3.3325.1749.ga42963a";

// ProgramDir + "/crashlogs" as UTF-8.
std::string CrashLogFolder();

// Number of entries in the crash-log folder whose names end in ".log" and
// that are not folders; 0 when the folder does not exist.
int CrashLogCount();

// The newest crash log's name up to its first dot, cut to 10 characters:
// YYYYMMDDhh for a log the crash filter wrote. "Newest" is the latest
// last-write time; of equal times the first listed wins. Empty when there is
// no crash log.
std::string LatestCrashStamp();

// Installs the crash filter: fatal-signal handlers writing one log per crash
// into CrashLogFolder() before the process ends. Called once, by the browser
// process during start-up, on the main thread.
void InstallCrashFilter();

}  // namespace box
