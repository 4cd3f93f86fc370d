// SPDX-License-Identifier: MIT
// Signing out in the engine: the sign-in window comes back and only the
// windows that belong to signing in stay.
#include "commands/sign_out.h"

#include <gtest/gtest.h>

#include "browser/browser_host.h"
#include "browser/frame_window.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "tests/commands/commands_env.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

using SignOutTest = CommandsTest;

TEST_F(SignOutTest, ReturnToLoginKeepsOnlyLoginAndAltAdd) {
  WindowRegistry& registry = WindowRegistry::Get();
  WriteAll(ProgramFolder() / "ui" / "still.html",
           "<!doctype html><meta charset=\"utf-8\"><p>still</p>");
  const auto open = [&](const std::string& key, bool frameless) {
    FrameWindow* w = registry.Create(key, key, 640, 480, nullptr, 0, frameless);
    if (w) CreateBrowserIn(w, 0, PageUrl("still.html", ""));
    return w;
  };
  const auto shown = [](FrameWindow* w) {
    BrowserPage* page = nullptr;
    WaitUntil([&] {
      auto it = w->browsers.find(0);
      page = it == w->browsers.end() ? nullptr : it->second;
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

}  // namespace
}  // namespace box::test
