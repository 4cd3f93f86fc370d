// SPDX-License-Identifier: MIT
// One top-level window of the box and the native widget behind it. Records
// are owned by the WindowRegistry (created by Create, deleted by Destroy).
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class QWebEngineProfile;

namespace box {

class BrowserPage;
class FrameWidget;

// A draggable area of a frameless window, in client pixels.
struct DragRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct FrameWindow {
  std::string key;    // role key ("login", "lobby", "game:…"); not unique
  std::string title;  // caption text, UTF-8
  QPointer<FrameWidget> widget;    // the native window; null once destroyed
  BrowserPage* browser = nullptr;  // current browser: the one with focus
  QWebEngineProfile* request_context = nullptr;  // nullptr for the main account
  int32_t alt_id = 0;
  bool tabbed = false;
  int32_t active_alt = 0;
  int32_t pending_alt = -1;
  std::map<int32_t, BrowserPage*> browsers;  // by alt id
  bool frameless = false;
  bool maximized = false;
  bool closing = false;
  bool close_allowed = false;
  int32_t caption_height = 0;
  std::vector<DragRect> drag_rects;
  int32_t top_band = 0;  // pixels above the browsers kept for window controls
  // The client area the box last gave the window; a window whose client
  // area differs at its close was moved or resized by the player.
  QRect placed;
  // The client size the window was opened for (asked or remembered), before
  // it was fitted to its screen; a game's band not counted.
  QSize asked;
};

// Whether a press at client point (x, y) of a frameless window starts a
// window move: inside a drag rectangle, or, without any, inside the caption
// band except its rightmost 150 pixels. Always false for framed windows.
bool InDragArea(const FrameWindow* window, int x, int y);

// The native window of a FrameWindow: a plain top-level widget whose
// children are the browsers' views. Window events are reported to the
// registry; the widget never acts on its record by itself.
class FrameWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FrameWidget(FrameWindow* record);

  // Cleared by the registry before the record is deleted.
  void Detach() { record_ = nullptr; }
  FrameWindow* record() const { return record_; }

  // Makes presses inside the drag area of this window move it; installed on
  // each browser view and on the widgets the view creates inside itself.
  void WatchForDrag(QWidget* view);
  // Lays the edge grips of a frameless window over its views (after the
  // views are laid out): shown along each edge in the normal state only.
  void PlaceGrips();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A framed window learns its frame from the window manager once shown;
  // it is then checked against its screen once more.
  void CheckFrameOnce();

  FrameWindow* record_;
  bool frame_checked_ = false;
  std::vector<QWidget*> grips_;      // children; the band along each edge
  std::optional<QPoint> drag_from_;  // a press on the drag band, not moved yet
};

}  // namespace box
