// SPDX-License-Identifier: MIT
#include "tests/commands/through_pages.h"

#include "browser/frame_window.h"
#include "tests/commands/commands_env.h"
#include "tests/support/page_input.h"

namespace box::test {

// Each wait depends on the step before: the lobby page comes back only after the lobby window
// exists and the sign-in window has closed, and any failed step gives null.
BrowserPage* SignInThroughPage(const QString& user, const QString& password) {
  BrowserPage* login = WaitForPage(WaitForWindow("login"));
  if (!login) return nullptr;
  if (!TypeInto(login, "#login-form [name=username]", user) ||
      !TypeInto(login, "#login-form [name=password]", password))
    return nullptr;
  PressKey(login, Qt::Key_Return);
  FrameWindow* lobby = WaitForWindow("lobby");
  if (!lobby || !WaitForNoWindow("login")) return nullptr;
  return WaitForPage(lobby, 0);
}

bool AddAltThroughPage(BrowserPage* lobby, const QString& user,
                       const QString& password) {
  if (!ClickOn(lobby, "#acct-add")) return false;
  BrowserPage* page = WaitForPage(WaitForWindow("altadd"));
  if (!page) return false;
  if (!TypeInto(page, "#alt-form [name=username]", user) ||
      !TypeInto(page, "#alt-form [name=password]", password))
    return false;
  PressKey(page, Qt::Key_Return);
  // Success here means only that the add-alt window closed after the form was submitted.
  return WaitForNoWindow("altadd");
}

bool SignOutThroughPage(BrowserPage* lobby) {
  // The && chain stops at the first failed step, so the confirm button is clicked only after the
  // sign-out button was.
  return ClickOn(lobby, "#btn-logout") &&
         ClickOn(lobby, ".modal .btn-danger") && WaitForNoWindow("lobby") &&
         WaitForWindow("login") != nullptr;
}

}  // namespace box::test
