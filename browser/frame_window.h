// SPDX-License-Identifier: MIT
// One top-level window of the box and the native widget behind it. Records
// are owned by the WindowRegistry (created by Create, deleted by Destroy);
// see there for how long a FrameWindow* may be kept. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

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

// What a window is for. The opener gives it; the browser layer acts on the
// role's properties (RoleTraits), never on the window's key.
enum class WindowRole {
  kLogin,     // the sign-in window
  kLobby,     // the lobby: the accounts' lobby pages, in tabs
  kAltAdd,    // adding an alt
  kSettings,  // the local settings
  kGameSite,  // a game's site
  kGame,      // a game, its page playing Flash content
  kWeb,       // the platform's web pages
};

// What the browser layer does for a window of a role.
struct RoleTraits {
  // Its pages load again once by themselves when their page process ends;
  // other pages show the stopped notice at once.
  bool reloads_itself = false;
  // Its pages are lobby pages: they take the lobby's calls, and its hidden
  // alt tabs hibernate.
  bool lobby_pages = false;
  // Its pages go only to web (http, https) addresses.
  bool web_only = false;
  // Its browsers load the bundled Flash player.
  bool plays_flash = false;
  // A game band with the game's controls above the page; its window is
  // placed with the band's room, one step past the last such window.
  bool game_band = false;
  // The origin of a page outside the platform is shown in an address band:
  // a band of its own, or inside the game band.
  bool address_band = false;
  // The place the player gives the window is kept for the next one of its
  // kind.
  bool keeps_place = false;
};
const RoleTraits& TraitsOf(WindowRole role);

// What an opener gives for a new window.
struct WindowPlan {
  WindowRole role = WindowRole::kAltAdd;
  // What openers find the window by ("login", "lobby", "game:…"); not
  // unique by construction: openers look a key up before creating.
  std::string key;
  std::string title;  // caption text, UTF-8
  int32_t width = 0;  // the client size asked for
  int32_t height = 0;
  int32_t alt = 0;  // the account whose profile its browsers use (0: main)
  bool frameless = false;
  // One browser per account, the active account's shown (the lobby).
  bool tabbed = false;
};

// One window, made from its plan by the WindowRegistry, which alone changes
// its browsers and states; other layers read it, and the bands above its
// browsers set their room.
class FrameWindow {
 public:
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  WindowRole role() const { return plan_.role; }
  const RoleTraits& traits() const { return TraitsOf(plan_.role); }
  const std::string& key() const { return plan_.key; }
  const std::string& title() const { return plan_.title; }
  int32_t alt_id() const { return plan_.alt; }
  bool frameless() const { return plan_.frameless; }
  bool tabbed() const { return plan_.tabbed; }

  // The native window; null once destroyed.
  FrameWidget* widget() const { return widget_; }
  // The current browser: the one with focus (in a tabbed window the shown
  // one); may be null.
  BrowserPage* browser() const { return browser_; }
  // The attached browsers, by alt id.
  const std::map<int32_t, BrowserPage*>& browsers() const { return browsers_; }
  // The attached browser of alt, or null.
  BrowserPage* BrowserOf(int32_t alt) const;
  // The alt whose tab a tabbed window shows.
  int32_t active_alt() const { return active_alt_; }
  // The alt whose tab was asked for before its browser came; -1: none.
  int32_t pending_alt() const { return pending_alt_; }
  // The window is closing: its pages were asked to close (their unload
  // handlers run), and each that agrees or ends goes with it. It never
  // becomes open again.
  bool closing() const { return closing_; }
  bool maximized() const { return maximized_; }
  // The height of a frameless window's caption band, as its page reports
  // it (the drag area while the page reports no regions).
  int32_t caption_height() const { return caption_height_; }
  // Pixels above the browsers kept for a band (window controls, address).
  int32_t top_band() const { return top_band_; }
  // Set by a band when it shows, hides or changes its height; the browsers
  // are laid out anew by the caller.
  void SetTopBand(int32_t pixels) { top_band_ = pixels; }
  // The client size the window was opened for (asked or remembered), before
  // it was fitted to its screen; a game's band not counted.
  const QSize& asked() const { return asked_; }

 private:
  friend class WindowRegistry;
  friend class FrameWidget;
  friend bool InDragArea(const FrameWindow* window, int x, int y);

  explicit FrameWindow(WindowPlan plan) : plan_(std::move(plan)) {}

  const WindowPlan plan_;
  QPointer<FrameWidget> widget_;
  BrowserPage* browser_ = nullptr;
  std::map<int32_t, BrowserPage*> browsers_;
  int32_t active_alt_ = 0;
  int32_t pending_alt_ = -1;  // a tab asked for before its browser came
  bool maximized_ = false;
  bool closing_ = false;
  int32_t caption_height_ = 0;
  std::vector<DragRect> drag_rects_;
  int32_t top_band_ = 0;
  // The client area the box last gave the window; a window whose client
  // area differs at its close was moved or resized by the player.
  QRect placed_;
  QSize asked_;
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
  // The window manager's borders around this window, once it has framed the
  // shown window. While it is still building the frame the native window
  // may report a frame smaller than the client (negative sides): not yet.
  std::optional<QMargins> KnownFrame() const;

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
