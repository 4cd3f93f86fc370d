// SPDX-License-Identifier: MIT
// The steps of the process entry, one function each, in the order main()
// runs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace box {

// Exit codes of the process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoFlash = 2;
inline constexpr int kExitEngineFailed = 3;
inline constexpr int kExitNoSiteConfig = 4;

// Caption of every fatal start-up message.
inline constexpr std::string_view kBoxCaption = "游戏盒子";

// When argv[1..argc-1] holds an argument equal to "--dump-config" (whole,
// case-sensitive), the dump's output path: the argument after the first such
// one, else "config.dump.txt" (relative to the current folder).
std::optional<std::string> DumpConfigPath(int argc, const char* const* argv);

// True when argv[1..argc-1] holds an argument beginning with "--type=": the
// process was started as one of the engine's helpers.
bool HasTypeSwitch(int argc, const char* const* argv);

// Writes the lines that open every run's log: a row of 46 equals signs, the
// site and API base, and the engine build.
void WriteStartLines();

// Stops start-up when the built-in site configuration has no API base: logs
// the fatal line, shows the error box and returns false; true otherwise.
bool CheckSiteConfig();

// The Flash plug-in beside the executable ("pepflashplayer*.dll", first
// match), else the bundled player folder ProgramDir/flash. Neither: shows
// the error box (no log line) and returns an empty path.
std::string FindFlashOrStop();

// Connects the layers: page calls go to the commands' routing, the tray's
// 打开大厅 and 登录 to the openers. Before the first window.
void InstallHandlers();

// The first thing the running engine does: the start-up session check,
// which opens the lobby (still signed in) or the sign-in window.
void StartupHook();

// Starts the engine with its switches and settings, installs StartupHook (run
// once when the event loop starts), runs the loop until the last window has
// closed, and tears the engine down through its BoxContext. kExitOk after a
// normal run; kExitEngineFailed (logged and shown) when the engine cannot
// start.
int RunEngine(int argc, char** argv, const std::string& flash_path);

}  // namespace box
