// SPDX-License-Identifier: MIT
// Opening every kind of window of the box. Each opener brings an open
// window with the same key to the front instead of opening a second one;
// an open window is not navigated to new parameters. The caller's window
// only identifies the caller and may be null. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace box {

class FrameWindow;

// A window asked for by a page through vemoHost.open (kind, JSON params):
// "gamesite", "game", "settings", "altadd" or "web"; other kinds do nothing.
void OpenKind(const std::string& kind, const std::string& params,
              FrameWindow* window, int32_t alt);

// The sign-in window "login".
void OpenLogin();
// The tabbed lobby window with the main account's page, brought to the
// front; alt != 0 also shows that alt's tab.
void OpenLobby(int32_t alt);
// The add-alt window "altadd"; a user name re-adds that alt (id).
void OpenAltAdd(const std::string& user, int32_t id);
// The settings window, in the caller's account.
void OpenSettings(FrameWindow* window, int32_t alt);
// A game's site window "gamesite:GID[:aALT]".
void OpenGameSite(FrameWindow* window, int32_t alt, int32_t gid,
                  const std::string& name);
// A game window "game:GID:SID[:aALT]" showing the platform's game page in the
// caller's account, while fewer game windows than the limit are open;
// otherwise the lobby shows why not.
void OpenGame(FrameWindow* window, int32_t alt, int32_t gid, int32_t sid,
              const std::string& title);
// A view by name: "pay", "welfare", "pwd", "phone" in the lobby when one is
// open, else as a web window; "kf" as a lobby toast; "crashlog" in the file
// manager; "forget" as a web window; other names do nothing.
void OpenView(FrameWindow* window, int32_t alt, const std::string& name);

// The customer-service line the "kf" view shows and the "kf" command hands
// the lobby: "客服 QQ：<kf_qq> · 玩家群：<player_group>", "暂无" for a value
// the site does not configure.
std::string CustomerServiceText();

}  // namespace box
