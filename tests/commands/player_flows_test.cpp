// SPDX-License-Identifier: MIT
// Accounts as a player meets them, driven by real input events into the
// real pages (clicks at element centres, typed text, keys) against the dev
// platform server: whose alts a main account sees, expired sessions of the
// main account and of alts, removal, tabs and the keyboard, the pay and
// welfare pages, the game-window limit.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QString>
#include <QWebEngineView>

#include "base/json_text.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/hibernation.h"
#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "tests/commands/commands_env.h"
#include "tests/commands/through_pages.h"
#include "tests/support/page_input.h"

namespace box::test {
namespace {

using PlayerFlowsTest = CommandsTest;

// Ids of the account tabs the lobby page shows, in order.
std::string TabIds(BrowserPage* lobby) {
  return Eval(lobby,
              "Array.from(document.querySelectorAll('.acct'))"
              ".map(function(e){return e.dataset.id}).join(',')")
      .toString()
      .toStdString();
}

bool WaitForTabs(BrowserPage* lobby, const std::string& ids) {
  return WaitUntil([&] { return TabIds(lobby) == ids; },
                   std::chrono::seconds(30));
}

// "id:user:owner " of every alt in alts.dat.
std::string StoredAlts() {
  std::string payload;
  if (!ReadProtectedFile("alts.dat", &payload)) return "<unreadable>";
  AltStore kept = g_alts;
  MainSession main = g_main_session;
  LoadAlts();
  std::string out;
  for (const AltAccount& a : g_alts.list)
    out += std::to_string(a.id) + ":" + a.user + ":" + a.owner + " ";
  g_alts = kept;
  g_main_session = main;
  return out;
}

TEST_F(PlayerFlowsTest, AltsBelongToTheMainAccountThatAddedThem) {
  // A file written before alts had owners: its alt goes to the first main
  // account that signs in.
  ASSERT_TRUE(WriteProtectedFile(
      "alts.dat",
      "{\"seq\":1,\"list\":[{\"id\":1,\"user\":\"xiao01\",\"memo\":\"\","
      "\"enc\":\"\",\"sid\":\"\",\"at\":0,\"online\":0}]}"));
  LoadAlts();

  OpenLogin();
  BrowserPage* lobby = SignInThroughPage("alice", "alice123");
  ASSERT_NE(lobby, nullptr);
  ASSERT_TRUE(WaitForTabs(lobby, "0,1")) << TabIds(lobby);
  ASSERT_TRUE(AddAltThroughPage(lobby, "xiao02", "xiao0202"));
  ASSERT_TRUE(WaitForTabs(lobby, "0,1,2")) << TabIds(lobby);
  ASSERT_TRUE(SignOutThroughPage(lobby));

  // Another main account sees none of them; they stay in the file.
  lobby = SignInThroughPage("bob2", "bob12345");
  ASSERT_NE(lobby, nullptr);
  ASSERT_TRUE(PageShows(lobby, "龙城霸业"));
  EXPECT_TRUE(WaitForTabs(lobby, "0")) << TabIds(lobby);
  EXPECT_EQ(FindAlt(1), nullptr);
  EXPECT_EQ(FindAlt(2), nullptr);
  EXPECT_EQ(StoredAlts(), "1:xiao01:alice 2:xiao02:alice ");
  // The same alt added by this account is an alt of its own.
  ASSERT_TRUE(AddAltThroughPage(lobby, "xiao02", "xiao0202"));
  EXPECT_TRUE(WaitForTabs(lobby, "0,3")) << TabIds(lobby);
  ASSERT_TRUE(SignOutThroughPage(lobby));

  // Back as the owner: its own alts again, not the other account's.
  lobby = SignInThroughPage("alice", "alice123");
  ASSERT_NE(lobby, nullptr);
  EXPECT_TRUE(WaitForTabs(lobby, "0,1,2")) << TabIds(lobby);
  EXPECT_EQ(StoredAlts(), "1:xiao01:alice 2:xiao02:alice 3:xiao02:bob2 ");
}

// The main account signed in (as a finished sign-in leaves it) with alt 1
// stored, and its lobby page open.
BrowserPage* LobbyWithAlt(bool stored_password) {
  SignInMain("alice");
  AddSignedInAlt(1, "xiao01", "xiao0101");
  if (!stored_password) {
    FindAlt(1)->enc.clear();
    SaveAlts();
  }
  OpenLobby(0);
  BrowserPage* lobby = WaitForPage(WaitForWindow("lobby"), 0);
  if (lobby && !WaitForTabs(lobby, "0,1")) return nullptr;
  return lobby;
}

bool DotOn(BrowserPage* lobby, int32_t alt) {
  return Eval(lobby, QString("!!document.querySelector(\".acct[data-id='%1'] "
                             ".dot.on\")")
                         .arg(alt))
      .toBool();
}

TEST_F(PlayerFlowsTest, ExpiredAltSignedInAgainShowsItsAccount) {
  struct Case {
    const char* what;
    bool stored_password;
    bool from_alt_page;  // 重新登录 on the alt's page, else ▶ on its tab
  };
  const std::vector<Case> cases = {
      {"重新登录 with the stored password", true, true},
      {"▶ with the password typed again", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    BrowserPage* main = LobbyWithAlt(c.stored_password);
    ASSERT_NE(main, nullptr);
    FrameWindow* lobby = WaitForWindow("lobby");
    const std::string old_sid = FindAlt(1)->sid;
    Server().ExpireSession(old_sid);

    // The alt's page learns of the expiry: it says so, its dot goes out.
    ASSERT_TRUE(ClickOn(main, ".acct[data-id='1']"));
    BrowserPage* alt = WaitForPage(lobby, 1);
    ASSERT_NE(alt, nullptr);
    ASSERT_TRUE(
        WaitForJs(alt, "!document.getElementById('signed-out').hidden"));
    EXPECT_TRUE(
        WaitUntil([&] { return !DotOn(alt, 1); }, std::chrono::seconds(30)));

    if (c.from_alt_page) {
      ASSERT_TRUE(ClickOn(alt, "#btn-relogin"));
    } else {
      ASSERT_TRUE(ClickOn(alt, ".acct[data-id='1'] .acct-tool"));
      BrowserPage* readd = WaitForPage(WaitForWindow("altadd"));
      ASSERT_NE(readd, nullptr);
      ASSERT_TRUE(TypeInto(readd, "#alt-form [name=password]", "xiao0101"));
      PressKey(readd, Qt::Key_Return);
      ASSERT_TRUE(WaitForNoWindow("altadd"));
    }

    // Signed in again: the page shows the alt, its dot is on, and the main
    // account is still signed in.
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string& sid = FindAlt(1)->sid;
          return !sid.empty() && sid != old_sid;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(Server().SessionUser(FindAlt(1)->sid), "xiao01");
    alt = WaitForPage(lobby, 1);
    ASSERT_NE(alt, nullptr);
    EXPECT_TRUE(WaitForJs(alt,
                          "document.getElementById('signed-out').hidden && "
                          "document.body.innerText.indexOf("
                          "'当前账号：xiao01（小号）') >= 0",
                          30000));
    EXPECT_TRUE(WaitUntil([&] { return DotOn(alt, 1) && DotOn(main, 1); },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(g_main_session.signed_in);
    EXPECT_EQ(WindowRegistry::Get().FindByKey("login"), nullptr);
    EXPECT_TRUE(
        Eval(main, "document.getElementById('signed-out').hidden").toBool());
    TearDown();
  }
}

TEST_F(PlayerFlowsTest, ExpiredMainSessionReturnsToSignIn) {
  struct Case {
    const char* what;
    std::vector<QString> clicks;  // in the main account's lobby page
  };
  const std::vector<Case> cases = {
      {"开始 on a game", {".game[data-gid='1'] .btn-primary"}},
      {"opening the pay view (it asks for the account's figures)",
       {".nav-btn[data-nav='pay']"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SignInMain("alice");
    OpenLobby(0);
    BrowserPage* main = WaitForPage(WaitForWindow("lobby"), 0);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(PageShows(main, "龙城霸业"));
    ASSERT_TRUE(PageShows(main, "推荐区服"));
    Server().ExpireSession(g_prefs.session_id);

    for (const QString& selector : c.clicks)
      ASSERT_TRUE(ClickOn(main, selector)) << selector.toStdString();

    // Back at sign-in as after the start-up probe: no lobby, no game
    // window, the stored session gone.
    EXPECT_TRUE(WaitForNoWindow("lobby"));
    EXPECT_NE(WaitForWindow("login"), nullptr);
    EXPECT_EQ(WindowRegistry::Get().CountWithPrefix("game:"), 0);
    EXPECT_FALSE(g_main_session.signed_in);
    EXPECT_TRUE(g_prefs.session_id.empty());
    TearDown();
  }
}

int WindowsOfAlt(int32_t alt) {
  int count = 0;
  for (FrameWindow* w : WindowRegistry::Get().Snapshot())
    count += w->alt_id() == alt && !w->closing() ? 1 : 0;
  return count;
}

TEST_F(PlayerFlowsTest, RemovingAnAltClosesItsWindowsAndLobbyPage) {
  BrowserPage* main = LobbyWithAlt(true);
  ASSERT_NE(main, nullptr);
  AddSignedInAlt(2, "xiao02", "xiao0202");
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_TRUE(ClickOn(main, ".acct[data-id='1']"));
  BrowserPage* alt = WaitForPage(lobby, 1);
  ASSERT_NE(alt, nullptr);
  ASSERT_TRUE(PageShows(alt, "推荐区服"));
  ASSERT_TRUE(ClickOn(alt, ".game[data-gid='1'] .btn-primary"));
  ASSERT_TRUE(WaitUntil([] { return WindowsOfAlt(1) == 1; }));
  ASSERT_TRUE(ClickOn(alt, ".game[data-gid='2'] .btn-primary"));
  ASSERT_TRUE(WaitUntil([] { return WindowsOfAlt(1) == 2; }));

  // ✕ on the alt's tab, confirmed in the dialog.
  ASSERT_TRUE(ClickOn(alt, ".acct[data-id='1'] .remove"));
  ASSERT_TRUE(ClickOn(alt, ".modal .btn-danger"));
  EXPECT_TRUE(WaitUntil([&] {
    return WindowsOfAlt(1) == 0 && lobby->browsers().count(1) == 0;
  })) << WindowsOfAlt(1);
  EXPECT_EQ(FindAlt(1), nullptr);
  EXPECT_EQ(lobby->active_alt(), 0);
  EXPECT_TRUE(WaitForTabs(main, "0,2")) << TabIds(main);
}

TEST_F(PlayerFlowsTest, AnUnseenAltTabSleepsMarkedAndWakesOnAClick) {
  BrowserPage* main = LobbyWithAlt(true);
  ASSERT_NE(main, nullptr);
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_TRUE(ClickOn(main, ".acct[data-id='1']"));
  BrowserPage* alt = WaitForPage(lobby, 1);
  ASSERT_NE(alt, nullptr);
  ASSERT_TRUE(PageShows(alt, "推荐区服"));
  ASSERT_TRUE(ClickOn(alt, ".acct[data-id='0']"));
  ASSERT_TRUE(WaitUntil([&] { return lobby->active_alt() == 0; }));

  // Unseen past the (shortened) delay: asleep, and its tab says so.
  SetHibernateAfterForTest(300);
  ASSERT_TRUE(WaitForLog("[wnd] alt 1 hibernated"));
  SetHibernateAfterForTest(3600 * 1000);
  const QString mark =
      "!!document.querySelector(\".acct[data-id='1'] "
      ".acct-sleep\")";
  EXPECT_TRUE(WaitForJs(main, mark, 30000));
  EXPECT_TRUE(SaveShot(main, "lobby-sleeping-alt"));
  EXPECT_FALSE(
      Eval(main, "!!document.querySelector(\".acct[data-id='0'] .acct-sleep\")")
          .toBool());

  // A click on it: its page loads again, still the alt's account.
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(ClickOn(main, ".acct[data-id='1']"));
  EXPECT_TRUE(WaitForLog("[wnd] alt 1 woken"));
  ASSERT_TRUE(PageShows(alt, "推荐区服"));
  std::printf(
      "[ figures  ] sleeping alt tab clicked to its lobby shown: %lld ms\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - began)
              .count()));
  EXPECT_TRUE(WaitForJs(alt, "!" + mark, 30000));
  EXPECT_TRUE(WaitForJs(main, "!" + mark, 30000));
  SetHibernateAfterForTest(-1);
}

// The delay is chosen on the settings page with the keyboard, as a player
// steps through its choices; the preference follows and is saved.
TEST_F(PlayerFlowsTest, SettingsPageSetsTheHibernationDelay) {
  SignInMain("alice");
  OpenSettings(nullptr, 0);
  BrowserPage* settings = WaitForPage(WaitForWindow("settings"));
  ASSERT_NE(settings, nullptr);
  const QString select = "document.querySelector('#hibernate')";
  ASSERT_TRUE(WaitForJs(
      settings, "!" + select + ".disabled && " + select + ".value==='10'"));
  EXPECT_TRUE(SaveShot(settings, "settings-hibernate"));
  // Tab to the choice, then one step down: 10 -> 30 minutes.
  // Each press is read back once the focus has moved: a read sent right
  // after the key can come before it and see the old focus.
  const QString focused =
      "Array.from(document.querySelectorAll('*'))"
      ".indexOf(document.activeElement)";
  for (int i = 0;
       i < 20 &&
       Eval(settings, "document.activeElement.id").toString() != "hibernate";
       ++i) {
    const int before = Eval(settings, focused).toInt();
    PressKey(settings, Qt::Key_Tab);
    ASSERT_TRUE(
        WaitUntil([&] { return Eval(settings, focused).toInt() != before; },
                  std::chrono::seconds(30)));
  }
  ASSERT_EQ(Eval(settings, "document.activeElement.id").toString(),
            "hibernate");
  PressKey(settings, Qt::Key_Down);
  ASSERT_TRUE(WaitUntil([] { return g_prefs.hibernate_minutes == 30; }));
  const int32_t chosen = g_prefs.hibernate_minutes;
  LoadPrefs();  // what was saved
  EXPECT_EQ(g_prefs.hibernate_minutes, chosen);
  // The choice is held while it saves; the page hands it back, focused, once
  // the box has answered.
  ASSERT_TRUE(
      WaitForJs(settings, "!" + select +
                              ".disabled && "
                              "document.activeElement.id==='hibernate'"));
  PressKey(settings, Qt::Key_Home);  // 从不
  EXPECT_TRUE(WaitUntil([] { return g_prefs.hibernate_minutes == 0; }));
}

// The signed-in main account's lobby page; `window` gets its window.
BrowserPage* MainLobby(FrameWindow** window) {
  SignInMain("alice");
  OpenLobby(0);
  *window = WaitForWindow("lobby");
  return WaitForPage(*window, 0);
}

// In a short lobby the side column scrolls: the player turns the wheel over
// it until 设置 shows, and a click on it opens the settings window.
TEST_F(PlayerFlowsTest, ShortLobbyReachesSettingsByScrollingItsSide) {
  FrameWindow* window = nullptr;
  BrowserPage* lobby = MainLobby(&window);
  ASSERT_NE(lobby, nullptr);
  ASSERT_TRUE(ResizeAndDraw(window, lobby, 700, 360));
  const QString settings_shown =
      "(function(){var r=document.querySelector('#btn-settings')"
      ".getBoundingClientRect(),s=document.querySelector('.side')"
      ".getBoundingClientRect();return r.top>=s.top&&r.bottom<=s.bottom;})()";
  ASSERT_FALSE(Eval(lobby, settings_shown).toBool());
  const QPoint over_side(100, 200);
  for (int i = 0; i < 10 && !Eval(lobby, settings_shown).toBool(); ++i) {
    WheelAt(lobby, over_side, 2);
    WaitForJs(lobby, settings_shown, 300);
  }
  ASSERT_TRUE(Eval(lobby, settings_shown).toBool());
  ASSERT_TRUE(ClickOn(lobby, "#btn-settings"));
  EXPECT_NE(WaitForWindow("settings"), nullptr);
}

// A narrow lobby folds its side column to icons and leaves the room to the
// games; a click on an icon still changes the view, and no view reaches past
// the window's right edge.
TEST_F(PlayerFlowsTest, NarrowLobbyFoldsItsSideAndItsIconsStillNavigate) {
  FrameWindow* window = nullptr;
  BrowserPage* lobby = MainLobby(&window);
  ASSERT_NE(lobby, nullptr);
  const QString widths =
      "document.querySelector('.side').offsetWidth + ' ' + "
      "document.querySelector('.content').offsetWidth";
  ASSERT_TRUE(ResizeAndDraw(window, lobby, 480, 420));
  EXPECT_EQ(Eval(lobby, widths).toString(), "64 416");
  const QString content_fits =
      "(function(){var c=document.querySelector('.content');"
      "return c.scrollWidth<=c.clientWidth+1;})()";
  for (const char* view : {"welfare", "user", "pay"}) {
    SCOPED_TRACE(view);
    ASSERT_TRUE(ClickOn(lobby, QString("[data-nav=%1]").arg(view)));
    EXPECT_TRUE(WaitForJs(
        lobby,
        QString("!document.querySelector('[data-view=%1]').hidden").arg(view)));
    EXPECT_TRUE(Eval(lobby, content_fits).toBool());
  }
  EXPECT_TRUE(SaveShot(lobby, "lobby-folded"));
  ASSERT_TRUE(ResizeAndDraw(window, lobby, 1280, 760));
  EXPECT_EQ(Eval(lobby, widths).toString(), "212 1068");
}

// A settings window made smaller than it opens keeps every group within
// its width, one column that scrolls down, never a column off to the right.
TEST_F(PlayerFlowsTest, SmallSettingsWindowScrollsDownNotSideways) {
  SignInMain("alice");
  OpenSettings(nullptr, 0);
  FrameWindow* window = WaitForWindow("settings");
  BrowserPage* settings = WaitForPage(window);
  ASSERT_NE(settings, nullptr);
  const QString sideways =
      "(function(){var s=document.querySelector('.settings'),out=[];"
      "if(s.scrollWidth>s.clientWidth+1)out.push('scrolls sideways');"
      "document.querySelectorAll('.set-group').forEach(function(g,i){"
      "if(g.getBoundingClientRect().right>s.getBoundingClientRect().right+0.5)"
      "out.push('group '+i+' beyond the right edge');});"
      "return out.join('; ');})()";
  for (const auto& [width, height] :
       {std::pair{800, 640}, std::pair{640, 480}, std::pair{1000, 400}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ASSERT_TRUE(ResizeAndDraw(window, settings, width, height));
    EXPECT_EQ(Eval(settings, sideways).toString().toStdString(), "");
  }
  EXPECT_TRUE(SaveShot(settings, "settings-small"));
}

// Which account's lobby page holds the keyboard: the alt id of the view
// that has the application's focus, -1 when no view of the lobby has it.
int32_t KeyboardAlt(FrameWindow* lobby) {
  QWidget* focus = QApplication::focusWidget();
  for (auto& [alt, page] : lobby->browsers()) {
    QWebEngineView* view = page ? page->view() : nullptr;
    if (view && focus && (focus == view || view->isAncestorOf(focus)))
      return alt;
  }
  return -1;
}

TEST_F(PlayerFlowsTest, KeyboardFollowsTheTabShown) {
  BrowserPage* main = LobbyWithAlt(true);
  ASSERT_NE(main, nullptr);
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_TRUE(PageShows(main, "推荐区服"));

  // To the alt's tab and back again, by mouse.
  ASSERT_TRUE(ClickOn(main, ".acct[data-id='1']"));
  BrowserPage* alt = WaitForPage(lobby, 1);
  ASSERT_NE(alt, nullptr);
  ASSERT_TRUE(PageShows(alt, "推荐区服"));
  EXPECT_TRUE(WaitUntil([&] { return KeyboardAlt(lobby) == 1; },
                        std::chrono::seconds(30)))
      << KeyboardAlt(lobby);
  ASSERT_TRUE(ClickOn(alt, ".acct[data-id='0']"));
  ASSERT_TRUE(WaitUntil([&] { return lobby->active_alt() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return KeyboardAlt(lobby) == 0; },
                        std::chrono::seconds(30)))
      << KeyboardAlt(lobby);

  // Tab through the whole page and past its end: the keyboard never lands
  // in the hidden alt page. Each press has been handled once a page counted
  // it or the keyboard is in no page of the lobby.
  const QString count_keys =
      "window.keysSeen = 0; document.addEventListener('keydown',"
      " function () { window.keysSeen++; }, true); true";
  ASSERT_TRUE(Eval(main, count_keys).toBool());
  ASSERT_TRUE(Eval(alt, count_keys).toBool());
  const auto keys_seen = [&] {
    return Eval(main, "window.keysSeen").toInt() +
           Eval(alt, "window.keysSeen").toInt();
  };
  for (int i = 0; i < 120; ++i) {
    const int before = keys_seen();
    ASSERT_TRUE(PressKeyAtFocus(Qt::Key_Tab));
    ASSERT_TRUE(WaitUntil(
        [&] { return KeyboardAlt(lobby) < 0 || keys_seen() > before; }));
    ASSERT_NE(KeyboardAlt(lobby), 1) << "after " << i + 1 << " Tab presses";
  }
  EXPECT_FALSE(Eval(alt, "document.hasFocus()").toBool());

  // Tab to the main page's first game's 开始 and press Enter there: the
  // game starts for the main account, nothing happens in the alt's page.
  ASSERT_TRUE(WaitForJs(main, "document.hasFocus()", 30000));
  EXPECT_FALSE(Eval(alt, "document.hasFocus()").toBool());
  ASSERT_TRUE(ClickOn(main, ".game[data-gid='1'] h3"));
  const QString focused =
      "Array.from(document.querySelectorAll('*'))"
      ".indexOf(document.activeElement)";
  for (int i = 0; i < 40; ++i) {
    if (Eval(main, "document.activeElement.textContent === '开始'").toBool())
      break;
    const int before = Eval(main, focused).toInt();
    ASSERT_TRUE(PressKeyAtFocus(Qt::Key_Tab));
    ASSERT_TRUE(WaitUntil([&] { return Eval(main, focused).toInt() != before; },
                          std::chrono::seconds(30)));
  }
  ASSERT_TRUE(PressKeyAtFocus(Qt::Key_Return));
  EXPECT_NE(WaitForWindow("game:1:3"), nullptr);
  EXPECT_EQ(WindowsOfAlt(1), 0);
}

TEST_F(PlayerFlowsTest, PayAndWelfareOpenThePlatformPagesForTheCaller) {
  struct Case {
    const char* view;
    int32_t alt;  // whose lobby page the player is on
    const char* title;
    const char* path;
    const char* account;
  };
  const std::vector<Case> cases = {
      {"pay", 0, "充值中心", "/pay", "当前账号：alice"},
      {"welfare", 1, "福利中心", "/welfare", "当前账号：xiao01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    SetUp();
    BrowserPage* page = LobbyWithAlt(true);
    ASSERT_NE(page, nullptr);
    FrameWindow* lobby = WaitForWindow("lobby");
    if (c.alt != 0) {
      ASSERT_TRUE(ClickOn(page, QString(".acct[data-id='%1']").arg(c.alt)));
      page = WaitForPage(lobby, c.alt);
      ASSERT_NE(page, nullptr);
    }
    ASSERT_TRUE(ClickOn(page, QString(".nav-btn[data-nav='%1']").arg(c.view)));
    ASSERT_TRUE(ClickOn(
        page, QString(".view[data-view='%1'] [data-web='%1']").arg(c.view)));
    FrameWindow* web = WaitForWindow(std::string("web:") + c.view);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->title(), c.title);
    EXPECT_EQ(web->alt_id(), c.alt);
    EXPECT_FALSE(web->frameless());
    BrowserPage* remote = WaitForPage(web, c.alt);
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(PageUrlOf(web, c.alt).ends_with(c.path)) << PageUrlOf(web);
    EXPECT_TRUE(PageShows(remote, c.account));
    TearDown();
  }
}

TEST_F(PlayerFlowsTest, GameLimitIsSaidWhereThePlayerClicked) {
  struct Case {
    const char* what;
    const char* site;  // the game whose site page the player goes through
  };
  const std::vector<Case> cases = {
      {"开始 in the lobby", nullptr},
      {"立即开始 in a game's site page", "gamesite:2"},
  };
  const QString limit = "同时最多打开 1 个游戏窗口";
  const QString waiting =
      "Array.from(document.querySelectorAll('.toast')).some(function(t){"
      "return t.textContent.indexOf('正在进入') === 0})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SignInMain("alice");
    g_prefs.max_tabs = 1;
    OpenLobby(0);
    BrowserPage* main = WaitForPage(WaitForWindow("lobby"), 0);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(PageShows(main, "推荐区服"));
    ASSERT_TRUE(ClickOn(main, ".game[data-gid='1'] .btn-primary"));
    ASSERT_TRUE(WaitUntil(
        [] { return WindowRegistry::Get().CountWithPrefix("game:") == 1; }));

    BrowserPage* clicked = main;
    if (c.site) {
      ASSERT_TRUE(ClickOn(
          main, ".game[data-gid='2'] .game-foot .btn:not(.btn-primary)"));
      clicked = WaitForPage(WaitForWindow(c.site));
      ASSERT_NE(clicked, nullptr);
      ASSERT_TRUE(ClickOn(clicked, "#btn-play:enabled"));
    } else {
      ASSERT_TRUE(ClickOn(main, ".game[data-gid='2'] .btn-primary"));
    }
    // The message in the page clicked, its wait over at once.
    ASSERT_TRUE(PageShows(clicked, limit));
    EXPECT_FALSE(Eval(clicked, waiting).toBool());
    EXPECT_EQ(WindowRegistry::Get().CountWithPrefix("game:"), 1);
    TearDown();
  }
}

}  // namespace
}  // namespace box::test
