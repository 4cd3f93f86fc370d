// SPDX-License-Identifier: MIT
// Every open frame window of the process, and the decision when the process
// ends (the last window gone). Main thread only; never touched elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/frame_window.h"

class QWebEngineProfile;

namespace box {

class BrowserPage;

class WindowRegistry {
 public:
  // The one registry of the process, made on first use, never destroyed.
  static WindowRegistry& Get();

  // Opens a top-level window, centred on the primary screen's work area and
  // shown, without a browser. width x height is the client size (for a
  // frameless window also the outer size). Null when no window can be made.
  FrameWindow* Create(const std::string& key, const std::string& title,
                      int32_t width, int32_t height,
                      QWebEngineProfile* request_context, int32_t alt,
                      bool frameless);

  FrameWindow* FindByKey(const std::string& key) const;
  int CountWithPrefix(const std::string& prefix) const;
  std::vector<FrameWindow*> Snapshot() const { return windows_; }

  // Asks every browser of the window to close (their unload handlers run);
  // a window without browsers is destroyed at once.
  void Close(FrameWindow* window);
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
  void SetDragRegions(int32_t browser_id, std::vector<DragRect> regions);

  void Center(FrameWindow* window);
  // Moves `window` next to `anchor` on the anchor's screen so that neither
  // covers the other; when neither side has room, the anchor moves to the
  // right edge and the window fills the space left of it.
  void PlaceBeside(FrameWindow* window, FrameWindow* anchor);
  void Resize(FrameWindow* window, int32_t width, int32_t height);
  void Maximize(FrameWindow* window);
  void ToggleMaximize(FrameWindow* window);
  void Minimize(FrameWindow* window);
  // Restores a minimized window and raises and activates it.
  void BringToFront(FrameWindow* window);

  // The window that hosts a browser, or null.
  FrameWindow* WindowOfBrowser(int32_t browser_id) const;

  // What ending the run means; QCoreApplication::quit unless replaced.
  void SetQuitHandler(std::function<void()> quit);

 private:
  WindowRegistry() = default;
  // The window's native window goes away, taking its browsers with it.
  void DestroyNativeWindow(FrameWindow* window);

  std::vector<FrameWindow*> windows_;           // owned, in creation order
  std::map<int32_t, FrameWindow*> by_browser_;  // browser id -> host window
  std::function<void()> quit_;
};

}  // namespace box
