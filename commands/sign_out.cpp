// SPDX-License-Identifier: MIT
#include "commands/sign_out.h"

#include <string>

#include "api/api_request.h"
#include "browser/popups.h"
#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {

namespace {

void TellServer(QWebEngineProfile* profile) {
  SendApiRequest(ApiUrl("/logout"), false, std::string(), profile,
                 [](bool, int, std::string) {});
}

}  // namespace

void ForgetMainSession() {
  g_prefs.session_id.clear();
  SavePrefs();
  ClearSessionCookie(AccountProfile(0));
  // Windows that the account's pages opened go at once, before the sign-in
  // window shows.
  CloseAccountPopups(0);
  g_main_session.signed_in = false;
  g_main_session.username.clear();
}

void ReturnToLogin() {
  OpenLogin();
  for (FrameWindow* window : WindowRegistry::Get().Snapshot()) {
    if (window->role() != WindowRole::kLogin &&
        window->role() != WindowRole::kAltAdd)
      WindowRegistry::Get().Close(window);
  }
}

void SignOut(int32_t alt) {
  QWebEngineProfile* profile = AccountProfile(alt);
  TellServer(profile);
  if (alt != 0) {
    // An alt's page asked: its own session ends as well.
    TellServer(AccountProfile(0));
    ClearSessionCookie(profile);
    CloseAccountPopups(alt);
  }
  ForgetMainSession();
  ReturnToLogin();
}

}  // namespace box
