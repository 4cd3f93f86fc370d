// SPDX-License-Identifier: MIT
#include "browser/arrange.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "base/run_log.h"
#include "base/text.h"
#include "browser/frame_window.h"
#include "browser/game_controls.h"
#include "browser/screen_place.h"
#include "browser/window_registry.h"

namespace box {
namespace {

// Cascaded windows before the steps begin again at the corner.
constexpr int kCascadeRun = 10;

// An empty game size (width or height at most 0) falls back to 800x600, so ScaleToFit never
// divides by a zero or negative game dimension.
QSize GameOf(const ArrangeItem& item) {
  return item.game.isEmpty() ? QSize(800, 600) : item.game;
}

// The scale (at most 1) at which the item's whole frame fits `room`; 0
// when not even a pixel of its game does.
double ScaleToFit(const ArrangeItem& item, const QSize& room) {
  // The room left for the game is the room less the side margins across, and less the top and
  // bottom margins and the band down; e.g. room 500x400, margins 8 all round, band 30, game
  // 800x600 gives w=484, h=354, so min(1, 0.605, 0.59) = 0.59.
  const QSize game = GameOf(item);
  const int w = room.width() - item.margins.left() - item.margins.right();
  const int h =
      room.height() - item.margins.top() - item.margins.bottom() - item.band;
  // No room at all means no scale, not a negative one.
  if (w <= 0 || h <= 0) return 0;
  return std::min({1.0, static_cast<double>(w) / game.width(),
                   static_cast<double>(h) / game.height()});
}

// The frame size of the item with its game scaled by `scale`.
QSize FrameSize(const ArrangeItem& item, double scale) {
  const QSize game = GameOf(item);
  // Floored so the frame never outgrows the room it was scaled for, but kept at least one pixel;
  // with scale 0.59 the 800x600 game becomes 472x354, so the frame is 488x400.
  const int w = std::max(1, static_cast<int>(std::floor(game.width() * scale)));
  const int h =
      std::max(1, static_cast<int>(std::floor(game.height() * scale)));
  return QSize(w + item.margins.left() + item.margins.right(),
               h + item.band + item.margins.top() + item.margins.bottom());
}

// The cell of `index` in a grid of `columns` x `rows` over `area`.
QRect Cell(const QRect& area, int columns, int rows, int index) {
  const int col = index % columns;
  const int row = index / columns;
  // Each edge comes from the same formula as its neighbour's, so cells share edges with no gap,
  // and integer division spreads the remainder: 1000 pixels over 3 columns gives edges 0, 333,
  // 666, 1000.
  const int left = area.x() + col * area.width() / columns;
  const int right = area.x() + (col + 1) * area.width() / columns;
  const int top = area.y() + row * area.height() / rows;
  const int bottom = area.y() + (row + 1) * area.height() / rows;
  return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

// Fills `windows` and the returned items in the same order, one entry per game window that has a
// widget and is not closing, so index i in one matches index i in the other.
std::vector<ArrangeItem> OpenGames(std::vector<FrameWindow*>* windows) {
  std::vector<ArrangeItem> items;
  WindowRegistry& registry = WindowRegistry::Get();
  for (FrameWindow* window : registry.Snapshot()) {
    if (window->role() != WindowRole::kGame || !window->widget() ||
        window->closing())
      continue;
    windows->push_back(window);
    items.push_back(
        {window->asked(), registry.MarginsOf(window), window->top_band()});
  }
  return items;
}

// The screen is the one under the centre of the visible lobby, else under the pointer, else the
// primary screen; with none at all the empty rectangle makes Arrange do nothing.
QRect LobbyArea() {
  QScreen* screen = nullptr;
  const FrameWindow* lobby =
      WindowRegistry::Get().FindByRole(WindowRole::kLobby);
  if (lobby && lobby->widget() && lobby->widget()->isVisible())
    screen =
        QGuiApplication::screenAt(lobby->widget()->frameGeometry().center());
  if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

int Arrange(bool tile) {
  std::vector<FrameWindow*> windows;
  const std::vector<ArrangeItem> items = OpenGames(&windows);
  const QRect area = LobbyArea();
  // With at least one window and a non-empty area, both layouts return one frame per item, so
  // frames[i] belongs to windows[i].
  if (windows.empty() || area.isEmpty()) return 0;
  const std::vector<QRect> frames =
      tile ? TileFrames(items, area) : CascadeFrames(items, area);
  WindowRegistry& registry = WindowRegistry::Get();
  for (size_t i = 0; i < windows.size(); ++i) {
    // Full screen is left first so the window is placed back in its normal state.
    if (GameControls* controls = GameControlsOf(windows[i]);
        controls && controls->full_screen())
      controls->LeaveFullScreen();
    registry.PlaceAt(windows[i], frames[i]);
    // Raised in order, so the last window ends on top.
    windows[i]->widget()->raise();
  }
  if (!tile) windows.back()->widget()->activateWindow();
  LogLine(std::string("[wnd] ") + (tile ? "tile " : "cascade ") +
          IntToString(static_cast<int32_t>(windows.size())) + " games");
  return static_cast<int>(windows.size());
}

}  // namespace

std::vector<QRect> TileFrames(const std::vector<ArrangeItem>& items,
                              const QRect& area) {
  const int n = static_cast<int>(items.size());
  if (n == 0 || area.isEmpty()) return {};
  int best_columns = 1;
  // Starting below any real scale makes the first column count win even when its scale is 0.
  double best_scale = -1;
  int best_skew = 0;
  // Every column count is tried; e.g. four 800x600 games in 1600x1200 (no margins) give scales
  // 0.5, 1, 0.666 and 0.5 for 1 to 4 columns, so 2 columns win.
  for (int columns = 1; columns <= n; ++columns) {
    const int rows = (n + columns - 1) / columns;
    double smallest = 1;
    for (int i = 0; i < n; ++i) {
      smallest = std::min(
          smallest, ScaleToFit(items[i], Cell(area, columns, rows, i).size()));
    }
    const int skew = std::abs(columns - rows);
    // Equal scales prefer the squarer grid; on a full tie the fewer columns tried first stay.
    if (smallest > best_scale || (smallest == best_scale && skew < best_skew)) {
      best_columns = columns;
      best_scale = smallest;
      best_skew = skew;
    }
  }
  const int rows = (n + best_columns - 1) / best_columns;
  std::vector<QRect> frames;
  for (int i = 0; i < n; ++i) {
    const QRect cell = Cell(area, best_columns, rows, i);
    // Bounded because the one-pixel floor of FrameSize plus margins can exceed a cell whose scale
    // is 0.
    const QSize size = FrameSize(items[i], ScaleToFit(items[i], cell.size()))
                           .boundedTo(cell.size());
    frames.push_back(CentredIn(size, cell));
  }
  return frames;
}

std::vector<QRect> CascadeFrames(const std::vector<ArrangeItem>& items,
                                 const QRect& area) {
  const int n = static_cast<int>(items.size());
  if (n == 0 || area.isEmpty()) return {};
  // The inset is the offset of the farthest window in one run, so shrinking every frame to the
  // room left over keeps even that window's frame inside `area`.
  const int steps = std::min(n, kCascadeRun) - 1;
  const int inset = steps * kCascadeStep;
  const QSize room(std::max(1, area.width() - inset),
                   std::max(1, area.height() - inset));
  std::vector<QRect> frames;
  for (int i = 0; i < n; ++i) {
    // Windows 0 to 9 take steps 0 to 9; window 10 starts again at the corner.
    const int step = (i % kCascadeRun) * kCascadeStep;
    const QSize size =
        FrameSize(items[i], ScaleToFit(items[i], room)).boundedTo(room);
    frames.push_back(
        FitInto(QRect(area.topLeft() + QPoint(step, step), size), area));
  }
  return frames;
}

int TileGameWindows() { return Arrange(true); }

int CascadeGameWindows() { return Arrange(false); }

}  // namespace box
