// SPDX-License-Identifier: MIT
// Hands an address or a folder to the desktop's default handler (browser,
// file manager). Main thread of the engine process only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace box::platform {

// Opens an absolute URL with the default handler; false when none took it.
bool OpenUrlExternally(const std::string& url);

// Shows a local folder in the file manager. `done` runs later on the main
// thread: false when no handler could open it (no opener, or the opener
// reported that nothing is registered for folders).
void OpenFolderExternally(const std::filesystem::path& folder,
                          std::function<void(bool)> done);

}  // namespace box::platform
