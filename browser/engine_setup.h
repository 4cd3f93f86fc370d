// SPDX-License-Identifier: MIT
// What the engine needs before it starts: the Flash plug-in choice, the
// Chromium switches, and the set-up that must precede the application
// object. Main thread, during start-up.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace box {

// The Flash plug-in: the first file named "pepflashplayer*.dll" that the
// folder listing returns, else the bundled player folder folder/flash (with
// its ruffle.js); empty when neither exists.
std::filesystem::path FindFlashPlugin(const std::filesystem::path& folder);

// The engine's switches in their fixed order. Same-origin checks stay on:
// "disable-web-security" is never among them.
std::vector<std::string> EngineSwitches(const std::string& flash_path,
                                        const std::string& flash_version,
                                        const std::filesystem::path& log_file);

// Registers the Flash scheme and the application attributes the engine
// needs. Once, before the application object is made.
void PrepareEngine();

// Once the application object exists and before the first view: on a
// display whose OpenGL is a software rasterizer (no graphics card, as under
// Xvfb), the views are composited in software. Compositing every running
// game through software OpenGL on the main thread starves it, so much that
// a newly opened window stays blank for seconds.
void ChooseCompositing();

// The engine that runs the pages, as shown to the player:
// "Chromium <version>（Qt WebEngine <version>）".
std::string EngineVersionText();

// argv for the application object: the process's own arguments followed by
// the switches. The strings live as long as the process.
struct EngineArgs {
  int argc = 0;
  char** argv = nullptr;
};
EngineArgs MakeEngineArgs(int argc, char** argv,
                          const std::vector<std::string>& switches);

}  // namespace box
