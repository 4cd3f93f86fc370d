// SPDX-License-Identifier: MIT
#include "browser/lobby_page.h"

#include <QString>
#include <QVariant>

#include "base/json_text.h"
#include "base/text.h"
#include "browser/bridge.h"
#include "browser/browser_page.h"
#include "browser/window_registry.h"

namespace box {

namespace {

// Null pages are skipped, so callers may pass a page they have not checked.
void Run(BrowserPage* page, const std::string& script) {
  if (page) page->RunScript(QString::fromStdString(script));
}

}  // namespace

void RunInLobby(const std::string& script) {
  // The script is converted to a QString once and shared by every page it runs in.
  const QString source = QString::fromStdString(script);
  for (FrameWindow* window : WindowRegistry::Get().Snapshot()) {
    // Only windows whose traits include lobby pages get the script; game and other windows never
    // do.
    if (!window->traits().lobby_pages) continue;
    for (auto& [alt, page] : window->browsers()) {
      if (page) page->RunScript(source);
    }
  }
}

void LobbyRefresh() {
  // Each script tests that the function exists before calling it. A page that lacks it, or has not
  // defined it yet, ignores the call instead of throwing.
  RunInLobby("window.lobbyRefresh&&window.lobbyRefresh();");
}

void LobbyToast(const std::string& text) {
  // The text goes through JsonQuoteForScript, so quotes or line breaks in it stay inside one
  // string literal of the script.
  RunInLobby("window.lobbyToast&&window.lobbyToast(" +
             JsonQuoteForScript(text) + ");");
}

void LobbyActive(BrowserPage* page, int32_t alt) {
  Run(page,
      "window.lobbyActive&&window.lobbyActive(" + IntToString(alt) + ");");
}

void LobbyShowView(BrowserPage* page, const std::string& view) {
  Run(page,
      "if(window.Box&&Box.view)Box.view(" + JsonQuoteForScript(view) + ");");
}

namespace {

// The update status last shown, for lobby pages that load later.
std::string& ShownUpdateStatus() {
  // An empty string means there is nothing to replay; LobbyPageLoaded tests for that.
  static std::string status;
  return status;
}

std::string UpdateStatusScript(const std::string& status_json) {
  return "window.lobby&&window.lobby.update&&window.lobby.update(" +
         status_json + ");";
}

}  // namespace

void ForgetLobbyUpdateStatus() { ShownUpdateStatus().clear(); }

void LobbyUpdateStatus(const std::string& status_json) {
  // The status is stored before it is sent, so a lobby page that loads later gets the same status
  // through LobbyPageLoaded.
  ShownUpdateStatus() = status_json;
  RunInLobby(UpdateStatusScript(status_json));
}

void LobbyPageLoaded(BrowserPage* page) {
  if (!ShownUpdateStatus().empty())
    Run(page, UpdateStatusScript(ShownUpdateStatus()));
}

void LobbyAskClose(BrowserPage* page, std::function<void(bool asked)> done) {
  // A hibernated page, or one whose address fails IsTrustedBridgeUrl, is not asked. In that case
  // done gets false at once, before this returns, and the caller closes the window.
  if (!page || page->hibernated() || !IsTrustedBridgeUrl(page->url())) {
    done(false);
    return;
  }
  // The script yields true only when the page has lobby.close and has called it. The result
  // arrives later in the callback, and toBool turns an empty result into false.
  page->runJavaScript(QStringLiteral("window.lobby&&window.lobby.close?"
                                     "(window.lobby.close(),true):false"),
                      [done = std::move(done)](const QVariant& asked) {
                        done(asked.toBool());
                      });
}

void PageGameRefused(BrowserPage* page, const std::string& text) {
  Run(page, "window.UI&&UI.gameRefused&&UI.gameRefused(" +
                JsonQuoteForScript(text) + ");");
}

void PageToast(BrowserPage* page, const std::string& text) {
  Run(page, "window.UI&&UI.toast&&UI.toast(" + JsonQuoteForScript(text) + ");");
}

}  // namespace box
