// SPDX-License-Identifier: MIT
// The player comforts that live as long as the application: the boss key
// and the tray icon.
#pragma once

namespace box {

// Once the application object exists, before the first window.
void InstallComforts();
// Removes the tray icon; at teardown, while the windows still exist.
void RemoveComforts();

}  // namespace box
