// SPDX-License-Identifier: MIT
// The player comforts that live as long as the application: the boss key
// and the tray icon.
#pragma once

namespace box {

// Once the application object exists, before the first window.
void InstallComforts();

}  // namespace box
