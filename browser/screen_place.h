// SPDX-License-Identifier: MIT
// Where a window may lie on the screens: the rules every placement of the
// box goes through, on plain rectangles (a window's frame, in the
// device-independent pixels of the screens' available areas). No display
// needed.
#pragma once

#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

namespace box {

// The step between cascaded windows: each title band stays in sight.
inline constexpr int kCascadeStep = 32;

// `wanted` moved and shrunk to lie wholly inside `area`: a side longer than
// the area's is cut to it, a frame reaching past an edge is moved back in,
// and a frame already inside keeps its place and size.
QRect FitInto(const QRect& wanted, const QRect& area);

// `wanted` fitted onto the area among `areas` that it overlaps most; onto
// `fallback` when it overlaps none (its screen is gone).
QRect FitOntoScreens(const QRect& wanted, const std::vector<QRect>& areas,
                     const QRect& fallback);

// A frame of `size` centred in `area` (halves rounded toward zero), then
// fitted into it.
QRect CentredIn(const QSize& size, const QRect& area);

// The place of a frame of `size` opened after a window at `last`: one step
// down and right of it; back at the area's top left corner when that step
// would reach past the area; where the frame fills the area, one step on
// and cut to the area (not below `minimum`, else at the corner, fitted).
QRect CascadeAfter(const QRect& last, const QSize& size, const QRect& area,
                   const QSize& minimum = QSize(320, 240));

// A frame of `size` beside `anchor` (which stays where it is) with `gap`
// between them, on the side with room for it, else on the side with more
// room, narrowed to that room but not below `min_width`; its top as the
// anchor's, everything fitted into `area`.
QRect BesideOf(const QRect& anchor, const QSize& size, const QRect& area,
               int gap, int min_width);

}  // namespace box
