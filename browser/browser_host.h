// SPDX-License-Identifier: MIT
// Making the browsers of a frame window: each is a BrowserPage in its own
// view, in the profile of the account it serves, with the bridge, and for a
// game window the Flash player. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace box {

class FrameWindow;

// A browser for the window's own alt; nothing for a null window.
void AddBrowser(FrameWindow* window, const std::string& url);
// Creates a browser for `alt` in the window and starts loading url. It is
// attached to the window (AttachBrowser) from the event loop, as soon as it
// exists. Nothing for a null window or one without a native window.
void CreateBrowserIn(FrameWindow* window, int32_t alt, const std::string& url);

}  // namespace box
