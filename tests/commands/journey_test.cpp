// SPDX-License-Identifier: MIT
// A player's way through the box, driven from the real pages the way a
// player would (filling forms, clicking buttons) against the dev platform
// server: sign in, alts, tabs, expired alts, games and their limit, views,
// settings, sign-out. The run log and the server's records are the evidence.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <QString>

#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "tests/commands/commands_env.h"
#include "tests/commands/through_pages.h"
#include "tests/support/page_input.h"

namespace box::test {
namespace {

using JourneyTest = CommandsTest;

// Script that fills the form's fields and presses its submit button.
QString Submit(const QString& form, const QStringList& fields) {
  QString script = "(function(){var f=document.querySelector('" + form + "');";
  for (int i = 0; i + 1 < fields.size(); i += 2) {
    script += "f.elements['" + fields[i] + "'].value='" + fields[i + 1] + "';";
  }
  return script + "f.querySelector('[type=submit]').click();})()";
}

std::vector<std::string> SortedKeys() {
  auto keys = WindowKeys();
  std::sort(keys.begin(), keys.end());
  return keys;
}

int TabCount(BrowserPage* page) {
  return Eval(page, "document.querySelectorAll('.acct').length").toInt();
}

// Adds an alt through the add-alt window opened from the lobby page; the
// lobby page then shows `tabs_after` account tabs.
void AddAlt(BrowserPage* lobby, const QString& user, const QString& password,
            int tabs_after) {
  ASSERT_TRUE(AddAltThroughPage(lobby, user, password));
  ASSERT_TRUE(WaitUntil([&] { return TabCount(lobby) == tabs_after; }))
      << TabCount(lobby);
}

TEST_F(JourneyTest, FromSignInToSignOut) {
  // Sign in: the lobby opens and the sign-in window closes.
  OpenLogin();
  BrowserPage* login = WaitForPage(WaitForWindow("login"));
  ASSERT_NE(login, nullptr);
  Eval(login,
       Submit("#login-form", {"username", "alice", "password", "alice123"}));
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_NE(lobby, nullptr);
  ASSERT_TRUE(WaitForNoWindow("login"));
  EXPECT_TRUE(LogHas("[wnd] create lobby 1280x760"));
  EXPECT_TRUE(LogHas("[wnd] close login"));
  EXPECT_TRUE(g_main_session.signed_in);
  BrowserPage* main = WaitForPage(lobby, 0);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(PageShows(main, "龙城霸业"));
  ASSERT_TRUE(WaitUntil([&] { return TabCount(main) == 1; }));

  // Two alts: a tab each.
  AddAlt(main, "xiao01", "xiao0101", 2);
  AddAlt(main, "xiao02", "xiao0202", 3);
  ASSERT_NE(FindAlt(1), nullptr);
  ASSERT_NE(FindAlt(2), nullptr);
  EXPECT_EQ(FindAlt(1)->user, "xiao01");
  EXPECT_EQ(FindAlt(2)->user, "xiao02");

  // Switching tabs shows the alt's own lobby page, signed in as the alt.
  ScriptClick(main, ".acct[data-id='1']");
  ASSERT_TRUE(WaitUntil([&] { return lobby->active_alt() == 1; }));
  BrowserPage* alt1 = WaitForPage(lobby, 1);
  ASSERT_NE(alt1, nullptr);
  EXPECT_TRUE(PageShows(alt1, "当前账号：xiao01（小号）"));
  ScriptClick(alt1, ".acct[data-id='0']");
  ASSERT_TRUE(WaitUntil([&] { return lobby->active_alt() == 0; }));

  // An alt whose session expired signs in again with its stored password.
  const std::string old_sid = FindAlt(2)->sid;
  Server().ExpireSession(old_sid);
  ScriptClick(main, ".acct[data-id='2'] .acct-tool");
  ASSERT_TRUE(WaitUntil([&] { return lobby->active_alt() == 2; }));
  ASSERT_NE(FindAlt(2)->sid, old_sid);
  EXPECT_EQ(Server().SessionUser(FindAlt(2)->sid), "xiao02");
  BrowserPage* alt2 = WaitForPage(lobby, 2);
  ASSERT_NE(alt2, nullptr);
  EXPECT_TRUE(PageShows(alt2, "当前账号：xiao02（小号）"));

  // Without a stored password the add-alt window asks for it.
  FindAlt(1)->enc.clear();
  SaveAlts();
  Server().ExpireSession(FindAlt(1)->sid);
  ScriptClick(main, ".acct[data-id='1'] .acct-tool");
  FrameWindow* readd = WaitForWindow("altadd");
  ASSERT_NE(readd, nullptr);
  EXPECT_TRUE(PageShows(main, "小号 xiao01 需要重新登录"));
  BrowserPage* readd_page = WaitForPage(readd);
  ASSERT_NE(readd_page, nullptr);
  EXPECT_TRUE(PageUrlOf(readd).ends_with("/ui/altadd.html#u=xiao01&id=1"));
  Eval(readd_page, Submit("#alt-form", {"password", "xiao0101"}));
  ASSERT_TRUE(WaitForNoWindow("altadd"));
  EXPECT_EQ(Server().SessionUser(FindAlt(1)->sid), "xiao01");
  EXPECT_EQ(g_alts.list.size(), 2u);

  // Three games with a limit of two: the third is refused with the toast.
  g_prefs.max_tabs = 2;
  for (int gid = 1; gid <= 3; ++gid) {
    ScriptClick(main, QString(".game[data-gid='%1'] .btn-primary").arg(gid));
    if (gid < 3) {
      ASSERT_TRUE(WaitUntil([&] {
        return WindowRegistry::Get().CountWithPrefix("game:") == gid;
      }));
    }
  }
  EXPECT_TRUE(PageShows(
      main,
      "同时最多打开 2 个游戏窗口，请先关闭其它游戏窗口，或在设置里调整上限"));
  EXPECT_EQ(WindowRegistry::Get().CountWithPrefix("game:"), 2);
  ASSERT_NE(WindowRegistry::Get().FindByKey("game:1:3"), nullptr);
  EXPECT_EQ(WindowRegistry::Get().FindByKey("game:1:3")->title(),
            "龙城霸业 - 双线3服");

  // The same game for the alt: a window of its own, titled with the alt.
  g_prefs.max_tabs = 5;
  ScriptClick(alt2, ".game[data-gid='1'] .btn-primary");
  FrameWindow* alt_game = WaitForWindow("game:1:3:a2");
  ASSERT_NE(alt_game, nullptr);
  EXPECT_EQ(alt_game->title(), "龙城霸业 - 双线3服（xiao02）");
  BrowserPage* alt_game_page = WaitForPage(alt_game, 2);
  ASSERT_NE(alt_game_page, nullptr);
  EXPECT_TRUE(PageShows(alt_game_page, "（xiao02）"));

  // Views with a lobby: the pay view's button opens the platform's pay
  // page, "forget" a web window.
  ScriptClick(main, "[data-web='pay']");
  FrameWindow* pay = WaitForWindow("web:pay");
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(pay->title(), "充值中心");
  // "账号安全" opens the platform's account page, never the forgotten-password
  // one.
  ScriptClick(main, "[data-web='pwd']");
  FrameWindow* account = WaitForWindow("web:pwd");
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->title(), "个人中心");
  EXPECT_EQ(WindowRegistry::Get().FindByKey("web:forget"), nullptr);

  // Settings: clearing the cache reports what it freed.
  ScriptClick(main, "#btn-settings");
  BrowserPage* settings = WaitForPage(WaitForWindow("settings"));
  ASSERT_NE(settings, nullptr);
  ScriptClick(settings, "#btn-cache");
  ASSERT_TRUE(WaitUntil([] {
    for (const std::string& line : LogLines()) {
      if (line.starts_with("[cache] cleared ") && line.ends_with(" MB"))
        return true;
    }
    return false;
  }));
  EXPECT_TRUE(PageShows(settings, "已清理 "));

  // Sign-out leaves the sign-in window and the add-alt window.
  ScriptClick(main, "#acct-add");
  ASSERT_NE(WaitForWindow("altadd"), nullptr);
  ScriptClick(main, "#btn-logout");
  ASSERT_TRUE(
      WaitForJs(main, "!!document.querySelector('.modal .btn-danger')"));
  ScriptClick(main, ".modal .btn-danger");
  ASSERT_TRUE(WaitUntil([] {
    return SortedKeys() == std::vector<std::string>{"altadd", "login"};
  })) << ::testing::PrintToString(SortedKeys());
  EXPECT_TRUE(g_prefs.session_id.empty());
  EXPECT_FALSE(g_main_session.signed_in);

  // "忘记密码？" on the sign-in page: the forgotten-password window.
  BrowserPage* login_again = WaitForPage(WaitForWindow("login"));
  ASSERT_NE(login_again, nullptr);
  ScriptClick(login_again, "#forget");
  FrameWindow* forget = WaitForWindow("web:forget");
  ASSERT_NE(forget, nullptr);
  EXPECT_EQ(forget->title(), "找回密码");
}

}  // namespace
}  // namespace box::test
