// SPDX-License-Identifier: MIT
#include "browser/page_nav.h"

#include "base/json_text.h"
#include "base/program_dir.h"
#include "base/text.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/window_registry.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"

namespace box {

std::string PageUrl(const std::string& page, const std::string& fragment) {
  const std::string path = (ProgramDir() / "ui" / page).string();
  std::string url = "file://";
  // Each character is escaped on its own, so the "%25" added for a "%" is never escaped again. A
  // directory named a#b turns into a%23b, so the "#" no longer starts a fragment.
  for (char c : path) {
    switch (c) {
      case '%':
        url += "%25";
        break;
      case '#':
        url += "%23";
        break;
      case '?':
        url += "%3F";
        break;
      default:
        url += c;
    }
  }
  return url + fragment;
}

void OpenAltLobbyTab(FrameWindow* lobby, int32_t alt) {
  if (!lobby) return;
  WindowRegistry& registry = WindowRegistry::Get();
  // A window that is not tabbed or is closing, or a request for alt 0, only brings the main
  // account's tab forward.
  if (!lobby->tabbed() || lobby->closing() || alt == 0) {
    registry.ActivateAlt(lobby, 0);
    return;
  }
  // A browser still on its way counts too: asking twice makes one browser.
  if (!registry.HasBrowserForAlt(lobby, alt) &&
      !registry.HasBrowserComingForAlt(lobby, alt)) {
    // The stored session id goes into the alt's profile as a cookie before the browser is made, so
    // the first load is already signed in. Without a session id, the page loads signed out.
    const AltAccount* account = FindAlt(alt);
    if (account && !account->sid.empty())
      SetSessionCookie(AccountProfile(alt), account->sid);
    CreateBrowserIn(lobby, alt,
                    PageUrl("lobby.html", "#alt=" + IntToString(alt)));
  }
  // This runs whether or not a browser was created above, so asking again for an open alt only
  // switches to its tab.
  registry.ActivateAlt(lobby, alt);
}

void ReloadAltLobbyPage(int32_t alt) {
  FrameWindow* lobby = WindowRegistry::Get().FindByRole(WindowRole::kLobby);
  // Only the lobby window is searched. Alt 0 and an alt without a browser are left alone.
  if (!lobby || alt == 0) return;
  if (BrowserPage* page = lobby->BrowserOf(alt))
    page->triggerAction(QWebEnginePage::Reload);
}

}  // namespace box
