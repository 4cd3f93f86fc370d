// SPDX-License-Identifier: MIT
#include "commands/sign_out.h"

#include <string>

#include "api/api_request.h"
#include "browser/popups.h"
#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "profile/request_context.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {

namespace {

void TellServer(QWebEngineProfile* context) {
  SendApiRequest(ApiUrl("/logout"), false, std::string(), context,
                 [](bool, int, std::string) {});
}

}  // namespace

void ForgetMainSession() {
  g_prefs.session_id.clear();
  SavePrefs();
  ClearSessionCookie(nullptr);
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
  QWebEngineProfile* context = AccountRequestContext(alt);
  TellServer(context);
  if (context != nullptr) {
    // An alt's page asked: its own session ends as well.
    TellServer(nullptr);
    ClearSessionCookie(context);
    CloseAccountPopups(alt);
  }
  ForgetMainSession();
  ReturnToLogin();
}

}  // namespace box
