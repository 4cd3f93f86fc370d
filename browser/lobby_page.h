// SPDX-License-Identifier: MIT
// The lobby page's contract: every page function native code calls in the
// lobby (lobby.js defines them as members of window.lobby, and keeps
// lobbyActive, lobbyRefresh, lobbyToast and Box.view under the names the
// page contract gives them), and the two that every box page offers (ui.js,
// on window.UI). Each call goes to a page only when it defines the function.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace box {

class BrowserPage;

// Runs the script in every browser of every window of lobby pages (the
// lobby), in alt order.
void RunInLobby(const std::string& script);

// lobbyRefresh(): the alt list and the tab strip are read again.
void LobbyRefresh();
// lobbyToast(text) in every lobby browser.
void LobbyToast(const std::string& text);
// lobbyActive(alt) in one lobby browser: the tab of alt is the shown one.
void LobbyActive(BrowserPage* page, int32_t alt);
// Box.view(name) in one lobby browser: "pay", "welfare", "user" and so on.
void LobbyShowView(BrowserPage* page, const std::string& view);
// lobby.update(status): the update status line shows the status, a JSON
// object made by UpdateStatusJson; the page words it.
void LobbyUpdateStatus(const std::string& status_json);
// Forgets the status shown last; when the box's state is reset.
void ForgetLobbyUpdateStatus();
// A lobby page has loaded (a new tab, a woken or reloaded one): it is told
// the update status that every other lobby page shows.
void LobbyPageLoaded(BrowserPage* page);

// lobby.close() in one lobby browser: the page asks what closing means (its
// question while games run) and closes the window itself. `done` gets false
// when the page has no such function or cannot be asked; the caller then
// closes.
void LobbyAskClose(BrowserPage* page, std::function<void(bool asked)> done);

// In any box page: UI.gameRefused(text), which ends the page's "正在进入"
// wait with the text as an error.
void PageGameRefused(BrowserPage* page, const std::string& text);
// In any box page: a plain toast, UI.toast(text).
void PageToast(BrowserPage* page, const std::string& text);

}  // namespace box
