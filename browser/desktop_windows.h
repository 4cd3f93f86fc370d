// SPDX-License-Identifier: MIT
// The desktop's own side of the box's top-level windows, where the box can
// reach it (X11): their stacking order, where they are, and the hint a
// window is mapped with. Elsewhere nothing is known or done, and callers go by
// Qt's view. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include <QtGui/qwindowdefs.h>
#include <QPoint>

class QWindow;

namespace box {

// The native ids of the desktop's client windows, bottom first; empty when
// the desktop does not say.
std::vector<WId> DesktopStackingOrder();

// Where the window's client area is on the desktop now, in Qt's
// coordinates, as the window system itself says: Qt's own idea of a
// top-level window's position may lag behind a move by the window manager.
std::optional<QPoint> DesktopClientOrigin(const QWindow* window);

// Whether the window is minimized now, as the window system says (its
// WM_STATE is iconic): Qt's own idea may lag behind a minimize by the
// window manager. Unknown where the desktop does not say.
std::optional<bool> DesktopMinimized(WId window);

// Has the window open normal, not minimized, when it is next shown: a
// window once minimized by the box keeps asking the window manager for
// that (its start-up hint) even after the window manager restored it.
void DesktopOpenNormal(WId window);

}  // namespace box
