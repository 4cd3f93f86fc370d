// SPDX-License-Identifier: MIT
// What the desktop itself knows of the box's top-level windows, where the
// box can ask it (X11): their stacking order and which ones the window
// manager keeps minimized. Elsewhere the answers are empty and callers go
// by Qt's own view. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include <QtGui/qwindowdefs.h>

namespace box {

// The native ids of the desktop's client windows, bottom first; empty when
// the desktop does not say.
std::vector<WId> DesktopStackingOrder();

// Whether the window manager has the window minimized (iconic); nothing
// when the desktop does not say.
std::optional<bool> DesktopMinimized(WId window);

// Has the window open normal, not minimized, when it is next shown: a
// window once minimized by the box keeps asking the window manager for
// that (its start-up hint) even after the window manager restored it.
void DesktopOpenNormal(WId window);

}  // namespace box
