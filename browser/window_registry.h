// SPDX-License-Identifier: MIT
// Every open frame window of the process, and the decision when the process
// ends (the last window gone). Main thread only; never touched elsewhere.
//
// A FrameWindow* is good for the current call only: the registry deletes
// the record when its last browser goes, which can happen on any return to
// the event loop (a page closing itself, a page process ending, a queued
// close). Never keep one past the call, in a member or in a callback run
// later; keep the window's key and look it up again (FindByKey), or a
// QPointer to its widget, whose record() is null once the record is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/frame_window.h"

#include <QMargins>
#include <QRect>

namespace box {

class BrowserPage;

class WindowRegistry {
 public:
  // The one registry of the process, made on first use, never destroyed.
  static WindowRegistry& Get();

  // Opens a top-level window and shows it, without a browser. width x
  // height is the client size (for a frameless window also the outer size).
  // It opens where the player left a window of its kind, else centred on
  // the available area of the screen of `opener` (or of the pointer), a game
  // window cascaded after the last one, or beside its opener when asked
  // (see PlaceBeside); wholly inside that area in any case, shrunk where it
  // is larger. Null when no window can be made.
  FrameWindow* Create(const WindowPlan& plan,
                      const FrameWindow* opener = nullptr,
                      bool beside_opener = false);

  FrameWindow* FindByKey(const std::string& key) const;
  // The first open window of the role, or null.
  FrameWindow* FindByRole(WindowRole role) const;
  int CountWithPrefix(const std::string& prefix) const;
  std::vector<FrameWindow*> Snapshot() const { return windows_; }

  // Asks every browser of the window to close (their unload handlers run);
  // a window without browsers is destroyed at once.
  void Close(FrameWindow* window);
  // The player closes the window from outside its page (Alt+F4, the window
  // manager, the task bar): the lobby asks its page first, as its own close
  // button does; any other window closes.
  void CloseByPlayer(FrameWindow* window);
  void CloseByKey(const std::string& key);
  void CloseAll();
  void Destroy(FrameWindow* window);

  // A browser created for the window has come to life.
  void AttachBrowser(FrameWindow* window, int32_t alt, BrowserPage* browser);
  // A browser is going away; the last one of a window destroys the window.
  void OnBrowserClosed(int32_t browser_id);
  // A page agreed to close, or closed itself by script.
  void OnBrowserCloseRequested(BrowserPage* browser);

  void LayoutBrowsers(FrameWindow* window);
  void ActivateAlt(FrameWindow* window, int32_t alt);
  // Closes alt's browser in a tabbed window, leaving the window and its
  // other tabs; the main account's tab is shown when alt's was.
  void CloseAltBrowser(FrameWindow* window, int32_t alt);
  bool HasBrowserForAlt(const FrameWindow* window, int32_t alt) const;
  // A browser for alt has been created in the window but not attached yet.
  bool HasBrowserComingForAlt(const FrameWindow* window, int32_t alt) const;
  void SetCaptionHeight(FrameWindow* window, int32_t height);
  void SetDragRegions(FrameWindow* window, std::vector<DragRect> regions);

  void Center(FrameWindow* window);
  // Moves `window` next to `anchor` on the anchor's screen, the anchor
  // staying where it is: on a side with room for it, else narrowed to the
  // wider side's room.
  void PlaceBeside(FrameWindow* window, const FrameWindow* anchor);
  // Moves and shrinks a window in its normal state back inside the available
  // area of the screen it is (mostly) on.
  void KeepOnScreen(FrameWindow* window);
  // The window's place and size now are the box's doing, not the player's.
  void NoteBoxPlace(FrameWindow* window);
  void Resize(FrameWindow* window, int32_t width, int32_t height);
  void Maximize(FrameWindow* window);
  void ToggleMaximize(FrameWindow* window);
  void Minimize(FrameWindow* window);
  // Restores a minimized window and raises and activates it.
  void BringToFront(FrameWindow* window);

  // The borders the window manager draws round the window (none when
  // frameless; taken from another window until its own are known).
  QMargins MarginsOf(const FrameWindow* window) const;
  // Brings the window back to its normal state and puts its frame at
  // `frame` (see browser/arrange.h), as the box's place.
  void PlaceAt(FrameWindow* window, const QRect& frame);

  // The window that hosts a browser, or null.
  FrameWindow* WindowOfBrowser(int32_t browser_id) const;

  // What ending the run means; QCoreApplication::quit unless replaced.
  void SetQuitHandler(std::function<void()> quit);

  // Told after a window opens or goes, after a browser joins or leaves a
  // window (a tabbed window's tabs), and once as CloseAll begins, before
  // anything closes. It may look at the windows; it must not change them.
  void SetChangeHandler(std::function<void()> changed);
  // CloseAll has begun: every window is going, the run ends (until a new
  // window opens).
  bool ending() const { return ending_; }
  // The next window created with this key opens with its client area at
  // `client` (kept on the screens), once.
  void PlaceNextAt(const std::string& key, const QRect& client);

 private:
  WindowRegistry() = default;
  // The window's native window goes away, taking its browsers with it.
  void DestroyNativeWindow(FrameWindow* window);
  // The first place of a new window (see Create).
  void PlaceNew(FrameWindow* window, const FrameWindow* opener,
                bool beside_opener);
  // Puts the window's frame at `frame` (its client is the frame less the
  // window manager's borders) and notes that place as the box's.
  void SetFrame(FrameWindow* window, const QRect& frame);
  // Keeps a place the player gave the window, for its kind.
  void RememberPlace(const FrameWindow* window);

  std::vector<FrameWindow*> windows_;           // owned, in creation order
  std::map<int32_t, FrameWindow*> by_browser_;  // browser id -> host window
  std::function<void()> quit_;
  std::function<void()> changed_;
  bool ending_ = false;
  std::map<std::string, QRect> next_places_;
  void Changed() {
    if (changed_) changed_();
  }
};

}  // namespace box
