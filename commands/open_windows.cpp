// SPDX-License-Identifier: MIT
#include "commands/open_windows.h"

#include "browser/browser_host.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"

namespace box {

void OpenKind(const std::string&, const std::string&, FrameWindow*, int32_t) {}

void OpenLogin() {
  WindowRegistry& registry = WindowRegistry::Get();
  if (FrameWindow* open = registry.FindByKey("login")) {
    registry.BringToFront(open);
    return;
  }
  FrameWindow* window =
      registry.Create("login", "登录", 360, 480, nullptr, 0, true);
  if (window) AddBrowser(window, PageUrl("login.html", ""));
}

void OpenLobby(int32_t alt) {
  WindowRegistry& registry = WindowRegistry::Get();
  FrameWindow* window = registry.FindByKey("lobby");
  if (!window) {
    window = registry.Create("lobby", "游戏大厅", 1280, 760, nullptr, 0, true);
    if (!window) return;
    window->tabbed = true;
    CreateBrowserIn(window, 0, PageUrl("lobby.html", ""));
  }
  registry.BringToFront(window);
  if (alt != 0) OpenAltLobbyTab(window, alt);
}

}  // namespace box
