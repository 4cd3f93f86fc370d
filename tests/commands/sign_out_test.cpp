// SPDX-License-Identifier: MIT
// Signing out in the engine: the sign-in window comes back and only the
// windows that belong to signing in stay.
#include "commands/sign_out.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWebEngineView>

#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "profile/account_profile.h"
#include "tests/commands/commands_env.h"
#include "tests/support/page_input.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_plans.h"

namespace box::test {
namespace {

using SignOutTest = CommandsTest;

TEST_F(SignOutTest, ReturnToLoginKeepsOnlyLoginAndAltAdd) {
  WindowRegistry& registry = WindowRegistry::Get();
  WriteAll(ProgramFolder() / "ui" / "still.html",
           "<!doctype html><meta charset=\"utf-8\"><p>still</p>");
  const auto open = [&](const std::string& key, bool frameless) {
    FrameWindow* w = registry.Create(PlanForKey(key, 640, 480, frameless));
    if (w) CreateBrowserIn(w, 0, PageUrl("still.html", ""));
    return w;
  };
  const auto shown = [](FrameWindow* w) {
    BrowserPage* page = nullptr;
    WaitUntil([&] {
      auto it = w->browsers().find(0);
      page = it == w->browsers().end() ? nullptr : it->second;
      return page != nullptr;
    });
    return page && WaitForJs(page, "!!document.querySelector('p')");
  };
  FrameWindow* lobby = open("lobby", true);
  FrameWindow* game = open("game:1:2", false);
  FrameWindow* altadd = open("altadd", true);
  ASSERT_TRUE(lobby && game && altadd);
  ASSERT_TRUE(shown(lobby) && shown(game) && shown(altadd));
  ReturnToLogin();
  ASSERT_TRUE(WaitUntil([&] { return registry.Snapshot().size() == 2; }));
  EXPECT_TRUE(registry.FindByKey("login"));
  EXPECT_EQ(registry.FindByKey("altadd"), altadd);
  EXPECT_TRUE(LogHas("[wnd] create login 360x480"));
}

// Views that pages opened as windows of their own that are still shown.
size_t ShownPopups() {
  size_t shown = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* view = qobject_cast<QWebEngineView*>(widget);
    if (view && view->isVisible()) ++shown;
  }
  return shown;
}

// A window of `alt` whose page opens a popup on the player's click; null
// when the popup did not open.
FrameWindow* OpenWithPopup(const std::string& key, int32_t alt) {
  WriteAll(ProgramFolder() / "ui" / "opener.html",
           "<!doctype html><meta charset=\"utf-8\">"
           // What the box's pages have once their scripts are set up.
           "<script>window.UI = {}; window.Bridge = {};</script>"
           "<body style=\"margin:0\">"
           "<button id=\"go\" style=\"width:200px;height:100px\" "
           "onclick=\"window.open('" +
               Server().BaseUrl() + "/welfare')\">go</button>");
  WindowRegistry& registry = WindowRegistry::Get();
  FrameWindow* w = registry.Create(PlanForKey(key, 640, 480, true, alt));
  if (!w) return nullptr;
  CreateBrowserIn(w, alt, PageUrl("opener.html", ""));
  BrowserPage* page = WaitForPage(w, alt);
  const size_t before = ShownPopups();
  if (!page || !ClickOn(page, "#go") ||
      !WaitUntil([&] { return ShownPopups() == before + 1; }))
    return nullptr;
  return w;
}

// A popup of the main account does not stay on the sign-in screen.
TEST_F(SignOutTest, SigningOutClosesTheAccountsPopups) {
  SignInMain("alice");
  ASSERT_TRUE(OpenWithPopup("lobby", 0));
  SignOut(0);
  // Gone at once, before the sign-in window shows.
  EXPECT_EQ(ShownPopups(), 0u);
  ASSERT_TRUE(WaitForWindow("login"));
}

// Removing an alt closes its popups, and only its own.
TEST_F(SignOutTest, RemovingAnAltClosesItsPopups) {
  SignInMain("alice");
  AddSignedInAlt(3, "xiao03", "xiao0303");
  ASSERT_TRUE(OpenWithPopup("main-window", 0));
  ASSERT_TRUE(OpenWithPopup("alt-window", 3));
  ASSERT_EQ(ShownPopups(), 2u);
  ASSERT_TRUE(Dispatch("altRemove", "{\"id\":3}").first);
  EXPECT_EQ(ShownPopups(), 1u);
}

}  // namespace
}  // namespace box::test
