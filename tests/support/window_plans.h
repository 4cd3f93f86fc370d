// SPDX-License-Identifier: MIT
// Plans for windows the tests open straight through the registry: the role
// the box's openers give a window of that key ("login", "lobby", "altadd",
// "settings", "gamesite:…", "game:…", "web:…"); any other key makes a
// window of no particular kind (the add-alt window's role, which has none
// of the role properties).
#pragma once

#include <cstdint>
#include <string>

#include "browser/frame_window.h"

namespace box {

inline WindowRole RoleForKey(const std::string& key) {
  if (key == "login") return WindowRole::kLogin;
  if (key == "lobby") return WindowRole::kLobby;
  if (key == "settings") return WindowRole::kSettings;
  if (key.starts_with("gamesite:")) return WindowRole::kGameSite;
  if (key.starts_with("game:")) return WindowRole::kGame;
  if (key.starts_with("web:")) return WindowRole::kWeb;
  return WindowRole::kAltAdd;
}

// A plan of key's role, titled `title` (the key when empty).
inline WindowPlan PlanForKey(const std::string& key, int32_t width,
                             int32_t height, bool frameless, int32_t alt = 0,
                             const std::string& title = {}) {
  WindowPlan plan;
  plan.role = RoleForKey(key);
  plan.key = key;
  plan.title = title.empty() ? key : title;
  plan.width = width;
  plan.height = height;
  plan.alt = alt;
  plan.frameless = frameless;
  return plan;
}

// The same, tabbed (one browser per account, as the lobby).
inline WindowPlan TabbedPlan(WindowPlan plan) {
  plan.tabbed = true;
  return plan;
}

}  // namespace box
