// SPDX-License-Identifier: MIT
// Setting out the game windows on one screen: side by side in a grid that
// fits the screen's work area (平铺游戏窗口), or one step after another
// (层叠游戏窗口). The geometry is pure (plain rectangles, no display); the
// two Arrange calls act on the open game windows. Main thread only.
#pragma once

#include <vector>

#include <QMargins>
#include <QRect>
#include <QSize>

namespace box {

// One game window to place: its game area at the size the game asked for,
// the window manager's borders and the band above the game.
struct ArrangeItem {
  QSize game;
  QMargins margins;
  int band = 0;
};

// Frames (borders included), one per item in order, in a grid of cells
// that fills `area`: each frame wholly inside its own cell (so none
// overlaps another), its game area keeping the game's aspect, at most the
// game's own size, centred in the cell. The grid's columns are chosen so
// that the smallest game is as large as it can be.
std::vector<QRect> TileFrames(const std::vector<ArrangeItem>& items,
                              const QRect& area);

// Frames one cascade step (kCascadeStep) after another from the area's top
// left corner, every title band in sight, each game keeping its aspect,
// shrunk so that every frame lies wholly inside `area`; after ten windows
// the steps begin again at the corner.
std::vector<QRect> CascadeFrames(const std::vector<ArrangeItem>& items,
                                 const QRect& area);

// Sets out every open game window on the screen of the lobby (of the
// pointer without one), back in its normal state: in a grid, or cascaded
// with the last one on top. The number of windows set out.
int TileGameWindows();
int CascadeGameWindows();

}  // namespace box
