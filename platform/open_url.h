// SPDX-License-Identifier: MIT
// Hands an address or a folder to the desktop's default handler (browser,
// file manager). Main thread of the engine process only.
#pragma once

#include <filesystem>
#include <string>

namespace box::platform {

// Opens an absolute URL with the default handler; false when none took it.
bool OpenUrlExternally(const std::string& url);

// Shows a local folder in the file manager; false when none took it.
bool OpenFolderExternally(const std::filesystem::path& folder);

}  // namespace box::platform
