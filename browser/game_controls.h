// SPDX-License-Identifier: MIT
// The controls of a game window: a band above the game with mute, full
// screen, zoom and reload, and the same by keyboard while the window has
// focus (Ctrl+M, F11 and Esc, Ctrl+wheel, Ctrl+plus/minus, Ctrl+0, F5),
// and 截图 (F12, see browser/screenshot.h).
// Only these key combinations are taken from the game's page; every other
// key and wheel turn reaches it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <QPointer>
#include <QWidget>

#include "browser/frame_window.h"

class QLabel;
class QToolButton;

namespace box {

class BrowserPage;
class FrameWidget;

// The height of the band above a game, in pixels.
inline constexpr int kGameBandHeight = 28;

// The game id of a game window's key "game:GID:SID[:aALT]"; 0 for any other.
int32_t GameIdOfKey(const std::string& key);
// The game id of a window with a game band (from its key); 0 for any other
// window, and for one whose key names no game.
int32_t GameIdOf(const FrameWindow* window);

// The zoom factor after `factor` one step in (direction > 0) or out
// (direction < 0); direction 0 gives 100%.
double NextZoomStep(double factor, int direction);

// The band and the keyboard of one game window. A child of the window's
// widget; it goes with it.
class GameControls : public QWidget {
  Q_OBJECT

 public:
  GameControls(FrameWindow* window, BrowserPage* page);

  void ToggleMute();
  void ToggleFullScreen();
  void LeaveFullScreen();
  // One step in or out (direction > 0 / < 0), or back to 100% (0); the
  // factor is remembered for the game id.
  void Zoom(int direction);
  void Reload();
  // The largest zoom at which the game shows whole in a window that had to
  // be made smaller than asked for (1: it was not); the game opens at it
  // unless the player's own zoom for the game is smaller.
  void SetFitZoom(double factor);

  bool muted() const;
  double zoom() const;
  bool full_screen() const;
  // Shows the state on the buttons and in the window's title.
  void ShowState();

  // The band's buttons, for the player's clicks.
  QToolButton* mute_button() const { return mute_; }
  QToolButton* full_screen_button() const { return full_; }
  QToolButton* zoom_out_button() const { return zoom_out_; }
  QToolButton* zoom_reset_button() const { return zoom_reset_; }
  QToolButton* zoom_in_button() const { return zoom_in_; }
  QToolButton* reload_button() const { return reload_; }
  QToolButton* screenshot_button() const { return shot_; }
  QToolButton* quality_button() const { return quality_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Takes the view's keys and wheel, including those of the widgets it
  // makes inside itself later.
  void Watch(QWidget* widget);
  // True when the key press is one of the window's own and was acted on.
  bool TakeKey(int key, Qt::KeyboardModifiers modifiers, bool press);
  void ApplyZoom();

  // The window's record, while it has one: the record goes before the
  // widget and its children, which still see events on their way out.
  FrameWindow* Record() const { return frame_ ? frame_->record() : nullptr; }

  QPointer<FrameWidget> frame_;
  const std::string key_;
  QPointer<BrowserPage> page_;
  const int32_t game_id_;
  double fit_zoom_ = 1.0;
  int wheel_delta_ = 0;  // a turn collected until it makes a whole step
  QToolButton* mute_;
  QToolButton* full_;
  QToolButton* zoom_out_;
  QToolButton* zoom_reset_;
  QToolButton* zoom_in_;
  QToolButton* reload_;
  QToolButton* shot_;
  QToolButton* quality_;  // 画质, with its menu
};

// Gives a game window its controls, once its browser exists; the window
// grows by the band's height so that the game keeps its size. Nothing for a
// window that is not a game window.
void AttachGameControls(FrameWindow* window, BrowserPage* page);
// The controls of a game window, or null.
GameControls* GameControlsOf(const FrameWindow* window);
// Scales a game window's view down as far as its game area falls short of
// the size the window was asked for (its screen was too small); nothing for
// other windows.
void FitGameView(FrameWindow* window);

}  // namespace box
