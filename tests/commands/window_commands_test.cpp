// SPDX-License-Identifier: MIT
// Window commands against real windows of the engine: window buttons, the
// size command's parsing, the sign-in and sign-out hand-overs and the update
// commands.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QWidget>

#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "commands/window_commands.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "tests/commands/commands_env.h"
#include "tests/commands/url_recorder.h"
#include "tests/support/window_plans.h"

namespace box::test {
namespace {

using WindowCommandsTest = CommandsTest;

// A window without a browser: enough for the window buttons.
FrameWindow* BareWindow(bool frameless) {
  // The 640x480 plan is the size that every rejected size command below must leave in place, and
  // "bare" is the key that the log lines and WaitForNoWindow look for.
  return WindowRegistry::Get().Create(PlanForKey("bare", 640, 480, frameless));
}

// Only a lower-case "size:" prefix with a lower-case x between two positive numbers resizes. For
// example, " 720x 500" and "+500x400px" are read as 720x500 and 500x400. A zero, a negative, a
// missing part, "Size:" or "X" keeps 640x480.
TEST_F(WindowCommandsTest, SizeNeedsTwoPositiveNumbers) {
  const struct {
    const char* text;
    int width, height;
  } cases[] = {
      {"size:800x600", 800, 600},    {"size:800x0", 640, 480},
      {"size:800", 640, 480},        {"size:axb", 640, 480},
      {"size:-5x300", 640, 480},     {"size:", 640, 480},
      {"size:700x", 640, 480},       {"size: 720x 500", 720, 500},
      {"size:+500x400px", 500, 400}, {"Size:900x700", 640, 480},
      {"size:800X600", 640, 480},
  };
  // Both frameless and framed windows must end with the same widget size, so the size applies to
  // the whole widget either way.
  for (bool frameless : {true, false}) {
    for (const auto& c : cases) {
      // Each case gets a new window, so an accepted size from one case cannot stand in for the
      // next case's expected size.
      FrameWindow* window = BareWindow(frameless);
      ASSERT_NE(window, nullptr);
      WindowCommand(c.text, window, 0);
      EXPECT_EQ(window->widget()->size(), QSize(c.width, c.height))
          << c.text << " frameless=" << frameless;
      WindowRegistry::Get().Close(window);
    }
  }
  // Only the first case is accepted with these exact numbers, so this log line shows that a resize
  // is logged with the window key.
  EXPECT_TRUE(LogHas("[wnd] resize bare -> 800x600"));
}

TEST_F(WindowCommandsTest, HugeSizesStopAtTheDesktop) {
  FrameWindow* window = BareWindow(true);
  // The width is the largest int, and the height does not fit in an int at all. The command still
  // takes effect, because the width grows past 640, but neither side goes beyond 20000.
  WindowCommand("size:2147483647x99999999999", window, 0);
  const QSize size = window->widget()->size();
  EXPECT_GT(size.width(), 640);
  EXPECT_LE(size.width(), 20000);
  EXPECT_LE(size.height(), 20000);
}

TEST_F(WindowCommandsTest, WindowButtons) {
  FrameWindow* window = BareWindow(true);
  QWidget* widget = window->widget();
  // Window buttons are case-sensitive: "MIN", "Max" and the empty text leave the window as it was.
  WindowCommand("MIN", window, 0);
  WindowCommand("Max", window, 0);
  WindowCommand("", window, 0);
  EXPECT_FALSE(widget->isMinimized());
  EXPECT_FALSE(window->maximized());

  // "maximize" only sets the state, while "max" toggles it between maximized and restored.
  WindowCommand("maximize", window, 0);
  EXPECT_TRUE(window->maximized());
  WindowCommand("maximize", window, 0);  // already: nothing
  EXPECT_TRUE(window->maximized());
  WindowCommand("max", window, 0);  // restores
  EXPECT_FALSE(window->maximized());
  WindowCommand("max", window, 0);
  EXPECT_TRUE(window->maximized());
  WindowCommand("max", window, 0);

  // Here the window is still maximized from the previous "max", and "min" minimizes it anyway.
  WindowCommand("min", window, 0);
  EXPECT_TRUE(widget->isMinimized());

  WindowCommand("close", window, 0);
  // Closing takes effect later, so the test waits for the key to go instead of checking at once.
  EXPECT_TRUE(WaitForNoWindow("bare"));
  EXPECT_TRUE(LogHas("[wnd] close bare"));
}

TEST_F(WindowCommandsTest, NothingHappensWithoutACallerWindow) {
  SignInMain("alice");
  const std::string sid = g_prefs.session_id;
  // None of these needs a page of its own, yet each is dropped when there is no caller window.
  for (const char* text : {"close", "logout", "login-ok", "size:800x600",
                           "update:x", "checkUpdate", "updateApply"}) {
    WindowCommand(text, nullptr, 0);
  }
  // A window opened or a request sent would have been answered by now.
  ASSERT_TRUE(WaitForApiAnswers());
  // No window, no change to the session and no server request came from any of the commands.
  EXPECT_TRUE(WindowKeys().empty());
  EXPECT_EQ(g_prefs.session_id, sid);
  EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(WindowCommandsTest, LoginOkWithALobbyOpenKeepsOneLobby) {
  OpenLobby(0);
  FrameWindow* lobby = WaitForWindow("lobby");
  OpenLogin();
  FrameWindow* login = WaitForWindow("login");
  ASSERT_NE(lobby, nullptr);
  ASSERT_NE(login, nullptr);
  // The login window goes, and the existing lobby stays the only lobby: it is the same object, and
  // it was created just once.
  WindowCommand("login-ok", login, 0);
  EXPECT_TRUE(WaitForNoWindow("login"));
  EXPECT_EQ(WindowKeys(), std::vector<std::string>{"lobby"});
  EXPECT_EQ(WindowRegistry::Get().FindByKey("lobby"), lobby);
  EXPECT_EQ(CountLog("[wnd] create lobby 1280x760"), 1);
}

TEST_F(WindowCommandsTest, AltAddedClosesTheAddAltWindow) {
  OpenAltAdd("", 0);
  FrameWindow* altadd = WaitForWindow("altadd");
  ASSERT_NE(WaitForPage(altadd), nullptr);
  // The page is loaded first, so "altadded" reaches a window that is fully up.
  WindowCommand("altadded", altadd, 0);
  EXPECT_TRUE(WaitForNoWindow("altadd"));
}

TEST_F(WindowCommandsTest, LogoutEndsTheSessionAndLeavesSignInAndAddAlt) {
  SignInMain("alice");
  const std::string sid = g_prefs.session_id;
  OpenLobby(0);
  OpenAltAdd("", 0);
  OpenView(nullptr, 0, "forget");
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_NE(WaitForPage(lobby), nullptr);
  // Signing out closes the lobby and the "forget" view, and opens sign-in next to the add-alt
  // window. The keys are sorted because their order is not fixed.
  WindowCommand("logout", lobby, 0);
  ASSERT_TRUE(WaitUntil([] {
    auto keys = WindowKeys();
    std::sort(keys.begin(), keys.end());
    return keys == std::vector<std::string>{"altadd", "login"};
  })) << ::testing::PrintToString(WindowKeys());
  EXPECT_TRUE(g_prefs.session_id.empty());
  EXPECT_FALSE(g_main_session.signed_in);
  EXPECT_TRUE(g_main_session.username.empty());
  // Reloading the prefs shows that the empty session id was saved, not just cleared in memory.
  LoadPrefs();
  EXPECT_TRUE(g_prefs.session_id.empty());
  // The server ended the session the request carried.
  ASSERT_TRUE(
      WaitUntil([] { return !Server().RequestsTo("/logout").empty(); }));
  EXPECT_EQ(Server().RequestsTo("/logout").front().Cookie("VAVAZO"), sid);
  EXPECT_FALSE(Server().SessionUser(sid).has_value());
}

// Signing out from an alt's lobby page signs the main account out too (as
// it always did locally): the main account's server session ends as well.
TEST_F(WindowCommandsTest, LogoutFromAnAltPageEndsTheMainSessionToo) {
  SignInMain("alice");
  const std::string sid = g_prefs.session_id;
  AddSignedInAlt(1, "xiao01", "xiao0101");
  const std::string alt_sid = FindAlt(1)->sid;
  OpenLobby(0);
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_NE(WaitForPage(lobby), nullptr);
  // Account 1 is the alt, so the sign-out comes from the alt's page.
  WindowCommand("logout", lobby, 1);
  ASSERT_TRUE(
      WaitUntil([] { return Server().RequestsTo("/logout").size() == 2; }));
  std::vector<std::string> sent;
  // A request without the cookie shows up as an empty string and so fails the comparison.
  for (const auto& request : Server().RequestsTo("/logout"))
    sent.push_back(request.Cookie("VAVAZO").value_or(""));
  // The two sign-out requests may arrive in either order.
  std::sort(sent.begin(), sent.end());
  std::vector<std::string> expected{sid, alt_sid};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(Server().SessionUser(sid).has_value());
  EXPECT_TRUE(g_prefs.session_id.empty());
}

TEST_F(WindowCommandsTest, UpdateApplyWithoutAReadyUpdateSaysSo) {
  SignInMain("alice");  // a lobby without a session returns to sign-in
  OpenLobby(0);
  FrameWindow* lobby = WaitForWindow("lobby");
  BrowserPage* page = WaitForPage(lobby);
  ASSERT_NE(page, nullptr);
  // The page's own check at load ends first.
  ASSERT_TRUE(WaitForJs(
      page,
      "document.getElementById('st-upd').textContent === '已是最新版本'"));
  // No update package was ever downloaded here.
  WindowCommand("updateApply", lobby, 0);
  EXPECT_TRUE(WaitForJs(page,
                        "document.getElementById('st-upd').textContent === "
                        "'更新包还没准备好，请稍后重试'"));
  // The failed apply neither restarts nor opens any window.
  EXPECT_EQ(WindowKeys(), std::vector<std::string>{"lobby"});
}

TEST_F(WindowCommandsTest, CheckUpdateAsksTheServer) {
  FrameWindow* window = BareWindow(true);
  // A window without a page is enough to send the version check.
  WindowCommand("checkUpdate", window, 0);
  EXPECT_TRUE(WaitUntil(
      [] { return !Server().RequestsTo("/boxapi/version").empty(); }));
}

TEST_F(WindowCommandsTest, UpdateOpensTheOfferedWebAddressOnly) {
  // Any address the box opens with these schemes is captured here instead of reaching the desktop.
  UrlRecorder recorder({"http", "https", "file"});
  FrameWindow* window = BareWindow(true);
  Server().OfferUpdate("1.0.1", std::string(100, 'x'), "note");
  WindowCommand("update:anything", window, 0);
  ASSERT_TRUE(WaitUntil([&] { return !recorder.urls.empty(); }));
  // Exactly one address is opened, and it is the one the server offered.
  EXPECT_EQ(recorder.urls, std::vector<std::string>{Server().OfferedUrl()});

  recorder.urls.clear();
  // A file address and an empty address are offered next, and the test then checks that neither is
  // opened.
  Server().SetVersionReply(
      R"({"code":0,"version":"9","url":"file:///bin/sh"})");
  WindowCommand("update:", window, 0);
  Server().SetVersionReply(R"({"code":0,"version":"9","url":""})");
  WindowCommand("update:", window, 0);
  // Three version requests show that both later commands did ask the server.
  ASSERT_TRUE(WaitUntil(
      [] { return Server().RequestsTo("/boxapi/version").size() == 3; }));
  // Waiting for the answers means any open they caused would already have been recorded.
  ASSERT_TRUE(WaitForApiAnswers());
  EXPECT_TRUE(recorder.urls.empty());
  // The version reply set for this test is cleared again.
  Server().ClearVersionReply();
}

TEST_F(WindowCommandsTest, AnswersForAPageWhoseWindowClosedGoNowhere) {
  SignInMain("alice");
  OpenAltAdd("", 0);
  BrowserPage* page = WaitForPage(WaitForWindow("altadd"));
  ASSERT_NE(page, nullptr);
  // Server requests still out when the window goes away.
  Eval(page,
       "vemoHost.call(5, 'user', '{}'); vemoHost.call(6, 'servers', '{}');"
       "vemoHost.win('close'); true");
  // The window is gone before the two requests are answered.
  ASSERT_TRUE(WaitForNoWindow("altadd"));
  ASSERT_TRUE(WaitUntil([] {
    return !Server().RequestsTo("/boxapi/user").empty() &&
           !Server().RequestsTo("/boxapi/servers").empty();
  }));
  ASSERT_TRUE(WaitForApiAnswers());
  // The late answers open no window and leave the main account signed in.
  EXPECT_TRUE(WindowKeys().empty());
  EXPECT_TRUE(g_main_session.signed_in);
}

}  // namespace
}  // namespace box::test
