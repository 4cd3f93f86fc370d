// SPDX-License-Identifier: MIT
// The per-user start-up entry that starts the box when the user logs in:
// a desktop entry in the user's autostart folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace box::platform {

// $XDG_CONFIG_HOME/autostart (an absolute XDG_CONFIG_HOME only), else
// $HOME/.config/autostart; empty when neither can be used.
std::filesystem::path AutostartFolder();

// AutostartFolder() / (name + ".desktop"); empty when there is no folder.
std::filesystem::path AutostartEntryPath(std::string_view name);

// The Exec value that runs `program` with no arguments: the path always
// quoted, with the quoting and escaping the desktop-entry format asks for.
std::string DesktopExecValue(const std::string& program);

// Writes the entry `name` that starts `program` (creating the folder); the
// desktop lists it as `display_name` (as `name` when that is empty). False
// when it cannot be written.
bool WriteAutostartEntry(std::string_view name, std::string_view display_name,
                         const std::string& program);

// Deletes the entry `name`; true when it is gone afterwards.
bool DeleteAutostartEntry(std::string_view name);

}  // namespace box::platform
