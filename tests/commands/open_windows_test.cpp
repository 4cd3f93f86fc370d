// SPDX-License-Identifier: MIT
// The openers against the real engine and pages: keys, titles, sizes,
// frames, the accounts windows run in, bring-to-front, the game-window
// limit and the views with and without a lobby.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QWebEngineProfile>
#include <QWidget>

#include "api/api_request.h"
#include "base/crash_log.h"
#include "base/url_text.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/game_controls.h"
#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "profile/account_profile.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/commands/commands_env.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

using OpenWindowsTest = CommandsTest;

// The limit toast for a limit of two, compared word for word. The number in it follows the bounded
// limit, so with stored limits of 0 or 9 it reads 1 or 5 instead.
constexpr char kLimitToast2[] =
    "同时最多打开 2 个游戏窗口，请先关闭其它游戏窗口，或在设置里调整上限";

// Opens the lobby, signed in (a lobby without a session returns to the
// sign-in window), and makes its main page record the toasts it is shown.
BrowserPage* LobbyRecordingToasts() {
  // Signs in only when no main session exists yet, so tests that already called SignInMain reuse
  // that session.
  if (!g_main_session.signed_in) SignInMain("alice");
  OpenLobby(0);
  BrowserPage* page = WaitForPage(WaitForWindow("lobby"));
  if (page) {
    // Replaces window.lobbyToast with a wrapper that pushes each text onto window.toasts and then
    // calls the original, so the toast is still shown. Toasts shown before this script runs are
    // not recorded.
    Eval(page,
         "window.toasts = []; var shown = window.lobbyToast;"
         "window.lobbyToast = function (t) { window.toasts.push(t); shown(t); "
         "};");
  }
  // Null when the lobby page never arrived; every caller asserts on it before use.
  return page;
}

// Reads back the texts the wrapper recorded, in the order they were shown; it needs
// LobbyRecordingToasts to have set up window.toasts first.
QStringList Toasts(BrowserPage* page) {
  return Eval(page, "window.toasts").toStringList();
}

// Alt 3 is added first so the settings, second game-site and pay cases, opened for account 3, have
// a signed-in account to run in.
TEST_F(OpenWindowsTest, EveryKindOfWindowHasItsKeyTitleSizeAndFrame) {
  AddSignedInAlt(3, "xiao03", "xiao0303");
  const struct {
    std::function<void()> open;
    const char* key;
    const char* title;
    int width, height;
    bool frameless;
    int32_t alt;
    std::string url_start;
  } cases[] = {
      // Before the sign-in window, which it would be placed beside.
      {[] { OpenView(nullptr, 0, "forget"); }, "web:forget", "找回密码", 1180,
       820, false, 0, ApiUrl("/user")},
      {[] { OpenLogin(); }, "login", "登录", 360, 480, true, 0, "file://"},
      {[] { OpenAltAdd("", 0); }, "altadd", "新增小号", 360, 480, true, 0,
       "file://"},
      {[] { OpenSettings(nullptr, 3); }, "settings", "设置", 800, 640, true, 3,
       "file://"},
      {[] { OpenGameSite(nullptr, 0, 7, "x"); }, "gamesite:7", "游戏官网", 1280,
       760, true, 0, "file://"},
      {[] { OpenGameSite(nullptr, 3, 7, "x"); }, "gamesite:7:a3", "游戏官网",
       1280, 760, true, 3, "file://"},
      // The game's 1024x640 with the room of its band above.
      {[] { OpenGame(nullptr, 0, 12, 5, "龙城"); }, "game:12:5", "龙城", 1024,
       640 + kGameBandHeight, false, 0, ApiUrl("/gameto/12/5")},
      {[] { OpenView(nullptr, 0, "welfare"); }, "web:welfare", "福利中心", 1180,
       820, false, 0, ApiUrl("/welfare")},
      {[] { OpenKind("web", R"({"url":"pay"})", nullptr, 3); }, "web:pay",
       "充值中心", 1180, 820, false, 3, ApiUrl("/pay")},
      {[] { OpenView(nullptr, 0, "phone"); }, "web:phone", "个人中心", 1180,
       820, false, 0, ApiUrl("/user")},
  };
  // Cases run in order, so a key that is the prefix of a later key ("gamesite:7" before
  // "gamesite:7:a3") is counted while only its own window exists.
  for (const auto& c : cases) {
    c.open();
    FrameWindow* window = WaitForWindow(c.key);
    ASSERT_NE(window, nullptr) << c.key;
    EXPECT_EQ(window->title(), c.title) << c.key;
    EXPECT_EQ(window->frameless(), c.frameless) << c.key;
    EXPECT_EQ(window->alt_id(), c.alt) << c.key;
    EXPECT_EQ(window->widget()->size(), QSize(c.width, c.height)) << c.key;
    // The page is looked up under the case's alt id; browsers().at() below relies on that page
    // being present.
    ASSERT_NE(WaitForPage(window, c.alt), nullptr) << c.key;
    // The page runs in the engine profile AccountProfile gives for the case's account, main (0) or
    // alt 3.
    EXPECT_EQ(window->browsers().at(c.alt)->profile(), AccountProfile(c.alt))
        << c.key;
    EXPECT_TRUE(PageUrlOf(window, c.alt).starts_with(c.url_start))
        << c.key << " " << PageUrlOf(window, c.alt);
    // Asking again brings the same window forward.
    c.open();
    // Counting by the full key as prefix: 1 means the second open brought the existing window
    // forward instead of adding one.
    EXPECT_EQ(WindowRegistry::Get().CountWithPrefix(c.key), 1) << c.key;
  }
}

// Cases with a null key open nothing new. "not json" falls back to gid 0 and sid 0, the key of the
// first case. "Game", the empty kind and the unknown web view open nothing at all. The sorted key
// list at the end proves all of this.
TEST_F(OpenWindowsTest, OpenKindReadsItsParameters) {
  const struct {
    const char* kind;
    const char* params;
    const char* key;
  } cases[] = {
      {"game", "{}", "game:0:0"},
      {"game", "not json", nullptr},  // same key as above: brought forward
      {"game", R"({"gid":"3","sid":2.9})", "game:3:2"},
      {"gamesite", R"({"gid":4})", "gamesite:4"},
      {"settings", "", "settings"},
      {"altadd", R"({"user":"xiao01","id":1})", "altadd"},
      {"Game", R"({"gid":9,"sid":9})", nullptr},
      {"", "{}", nullptr},
      {"web", R"({"url":"nowhere"})", nullptr},
  };
  // The same opener is called with each kind and parameter string in turn, always for account 0
  // and without a calling window.
  for (const auto& c : cases) {
    OpenKind(c.kind, c.params, nullptr, 0);
    if (c.key) {
      EXPECT_NE(WaitForWindow(c.key), nullptr) << c.kind << c.params;
    }
  }
  // Sorted, because the order WindowKeys returns is not relied on.
  auto keys = WindowKeys();
  std::sort(keys.begin(), keys.end());
  // The string gid "3" and the fractional sid 2.9 both end up in the key as integers, 3 and 2.
  EXPECT_EQ(keys, (std::vector<std::string>{"altadd", "game:0:0", "game:3:2",
                                            "gamesite:4", "settings"}));
  FrameWindow* altadd = WindowRegistry::Get().FindByKey("altadd");
  FrameWindow* game = WindowRegistry::Get().FindByKey("game:0:0");
  ASSERT_NE(WaitForPage(altadd), nullptr);
  ASSERT_NE(WaitForPage(game), nullptr);
  // The altadd parameters reach the page as its URL fragment, user and id.
  EXPECT_TRUE(PageUrlOf(altadd).ends_with("/ui/altadd.html#u=xiao01&id=1"));
  EXPECT_TRUE(PageUrlOf(game).ends_with("/gameto/0/0"));
}

TEST_F(OpenWindowsTest, GameSiteNameCannotSplitTheFragment) {
  // The name holds a space, '&', '=' and '#'. Unencoded, these would cut the fragment or add a
  // field. Encoded, the page's UI.fragment() gives the name back whole and gid stays "7".
  OpenGameSite(nullptr, 0, 7, "龙 城&x=1#");
  FrameWindow* window = WaitForWindow("gamesite:7");
  BrowserPage* page = WaitForPage(window);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(PageUrlOf(window).ends_with("/ui/gamesite.html#gid=7&name=" +
                                          UrlEncode("龙 城&x=1#")))
      << PageUrlOf(window);
  EXPECT_EQ(Eval(page, "UI.fragment().name").toString().toStdString(),
            "龙 城&x=1#");
  EXPECT_EQ(Eval(page, "UI.fragment().gid").toString(), "7");
}

TEST_F(OpenWindowsTest, GameWindowLimitShowsTheToastInTheLobby) {
  SignInMain("alice");
  // With a limit of 2, games A and B open and C is refused with one toast in the lobby.
  g_prefs.max_tabs = 2;
  BrowserPage* lobby = LobbyRecordingToasts();
  ASSERT_NE(lobby, nullptr);
  OpenGame(nullptr, 0, 1, 1, "A");
  OpenGame(nullptr, 0, 1, 2, "B");
  OpenGame(nullptr, 0, 2, 1, "C");
  ASSERT_TRUE(WaitUntil([&] { return Toasts(lobby).size() == 1; }));
  EXPECT_EQ(Toasts(lobby).front().toStdString(), kLimitToast2);
  EXPECT_EQ(WindowRegistry::Get().CountWithPrefix("game:"), 2);
  // An open game comes forward whatever the limit; game sites do not count.
  OpenGame(nullptr, 0, 1, 2, "B");
  OpenGameSite(nullptr, 0, 1, "A");
  // Waiting for the game-site window gives the box time to send any toast before the count below
  // is read.
  EXPECT_NE(WaitForWindow("gamesite:1"), nullptr);
  // A toast for them would have reached the page before this read: the
  // page runs scripts in the order they are sent.
  EXPECT_EQ(Toasts(lobby).size(), 1);
  // Closing a game frees its place at once.
  WindowRegistry::Get().CloseByKey("game:1:1");
  ASSERT_TRUE(WaitForNoWindow("game:1:1"));
  OpenGame(nullptr, 0, 2, 1, "C");
  EXPECT_NE(WaitForWindow("game:2:1"), nullptr);
}

TEST_F(OpenWindowsTest, StoredLimitsOutsideTheRangeAreBounded) {
  BrowserPage* lobby = LobbyRecordingToasts();
  ASSERT_NE(lobby, nullptr);
  // A stored 0 counts as 1: game 1:1 opens and game 1:2 is refused with the first toast.
  g_prefs.max_tabs = 0;  // as 1
  OpenGame(nullptr, 0, 1, 1, "");
  OpenGame(nullptr, 0, 1, 2, "");
  ASSERT_TRUE(WaitUntil([&] { return Toasts(lobby).size() == 1; }));
  EXPECT_TRUE(Toasts(lobby).front().startsWith("同时最多打开 1 个游戏窗口"));
  // An empty title falls back to "游戏".
  EXPECT_EQ(WindowRegistry::Get().FindByKey("game:1:1")->title(), "游戏");
  // A stored 9 counts as 5. Game 1:1 is open and sids 2 to 5 make five windows, so sid 6 is
  // refused with the second toast.
  g_prefs.max_tabs = 9;  // as 5
  for (int sid = 2; sid <= 6; ++sid) OpenGame(nullptr, 0, 1, sid, "");
  ASSERT_TRUE(WaitUntil([&] { return Toasts(lobby).size() == 2; }));
  EXPECT_TRUE(Toasts(lobby).back().startsWith("同时最多打开 5 个游戏窗口"));
  EXPECT_EQ(WindowRegistry::Get().CountWithPrefix("game:"), 5);
}

// With no lobby open there is no page to show the toast. The refused game simply does not open,
// and only one key remains.
TEST_F(OpenWindowsTest, LimitWithoutALobbyIsDroppedSilently) {
  g_prefs.max_tabs = 1;
  OpenGame(nullptr, 0, 1, 1, "A");
  OpenGame(nullptr, 0, 1, 2, "B");
  EXPECT_EQ(WindowKeys(), std::vector<std::string>{"game:1:1"});
}

TEST_F(OpenWindowsTest, SameGameForMainAndAltRunsInEachAccount) {
  SignInMain("alice");
  AddSignedInAlt(3, "xiao03", "xiao0303");
  // The same game and server opened for account 0 and alt 3 give two keys, the alt's ending in
  // ":a3". The alt's title also gets its user name added in full-width parentheses.
  OpenKind("game", R"({"gid":1,"sid":3,"title":"龙城霸业 - 双线3服"})", nullptr,
           0);
  OpenKind("game", R"({"gid":1,"sid":3,"title":"龙城霸业 - 双线3服"})", nullptr,
           3);
  FrameWindow* main_game = WaitForWindow("game:1:3");
  FrameWindow* alt_game = WaitForWindow("game:1:3:a3");
  ASSERT_NE(main_game, nullptr);
  ASSERT_NE(alt_game, nullptr);
  EXPECT_EQ(main_game->title(), "龙城霸业 - 双线3服");
  EXPECT_EQ(alt_game->title(), "龙城霸业 - 双线3服（xiao03）");
  // The frame's own title and the widget's window title must agree.
  EXPECT_EQ(main_game->widget()->windowTitle().toStdString(),
            main_game->title());
  BrowserPage* main_page = WaitForPage(main_game);
  BrowserPage* alt_page = WaitForPage(alt_game, 3);
  ASSERT_NE(main_page, nullptr);
  ASSERT_NE(alt_page, nullptr);
  // Each page is signed in as its own account.
  EXPECT_TRUE(WaitForJs(main_page,
                        "document.body.innerText.indexOf('（alice）') >= 0"));
  EXPECT_TRUE(WaitForJs(alt_page,
                        "document.body.innerText.indexOf('（xiao03）') >= 0"));
}

TEST_F(OpenWindowsTest, GameWindowsAndOnlyThemPlayFlash) {
  SignInMain("alice");
  OpenGame(nullptr, 0, 1, 3, "T");
  OpenView(nullptr, 0, "pay");
  BrowserPage* game = WaitForPage(WaitForWindow("game:1:3"));
  BrowserPage* pay = WaitForPage(WaitForWindow("web:pay"));
  ASSERT_NE(game, nullptr);
  ASSERT_NE(pay, nullptr);
  // The player has replaced the page's <embed> with its own element.
  EXPECT_TRUE(WaitForJs(game,
                        "!!document.querySelector('ruffle-embed, "
                        "ruffle-object, ruffle-player')"));
  // The pay view loads no Flash player global.
  EXPECT_FALSE(Eval(pay, "!!window.RufflePlayer").toBool());
  // The game page fetched its swf from the dev server.
  EXPECT_TRUE(WaitUntil(
      [] { return !Server().RequestsTo("/static/game.swf").empty(); }));
}

TEST_F(OpenWindowsTest, LobbyViewsGoToTheLobbyWhenOneIsOpen) {
  SignInMain("alice");
  OpenLobby(0);
  FrameWindow* lobby = WaitForWindow("lobby");
  BrowserPage* page = WaitForPage(lobby);
  ASSERT_NE(page, nullptr);
  // With a lobby open, each view name switches the lobby's visible view instead of opening a
  // window. Both "pwd" and "phone" map to the user view.
  const struct {
    const char* name;
    const char* view;
  } cases[] = {{"pay", "pay"},
               {"welfare", "welfare"},
               {"pwd", "user"},
               {"phone", "user"}};
  for (const auto& c : cases) {
    OpenView(nullptr, 0, c.name);
    EXPECT_TRUE(WaitForJs(
        page, QString("!document.querySelector('.view[data-view=%1]').hidden")
                  .arg(c.view)))
        << c.name;
  }
  // No web window was opened for any of the four names.
  EXPECT_EQ(WindowKeys(), std::vector<std::string>{"lobby"});
}

TEST_F(OpenWindowsTest, ForgottenPasswordOpensBesideTheSignInWindow) {
  OpenLogin();
  FrameWindow* login = WaitForWindow("login");
  ASSERT_NE(login, nullptr);
  // The sign-in window's place is recorded before the view opens, to prove it does not move.
  const QRect centred = login->widget()->frameGeometry();
  OpenView(login, 0, "forget");
  FrameWindow* forget = WaitForWindow("web:forget");
  ASSERT_NE(forget, nullptr);
  EXPECT_EQ(forget->title(), "找回密码");
  const QRect a = login->widget()->frameGeometry();
  EXPECT_EQ(a, centred);  // the sign-in window stays where it was
  const QRect b = forget->widget()->frameGeometry();
  // The two frames must not overlap. On failure both rectangles are printed.
  EXPECT_FALSE(a.intersects(b))
      << a.x() << "," << a.y() << " " << a.width() << "x" << a.height() << " / "
      << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
  EXPECT_GE(b.width(), 320);
}

TEST_F(OpenWindowsTest, KfAndCrashLogViews) {
  BrowserPage* lobby = LobbyRecordingToasts();
  ASSERT_NE(lobby, nullptr);
  OpenView(nullptr, 0, "kf");
  ASSERT_TRUE(WaitUntil([&] { return Toasts(lobby).size() == 1; }));
  EXPECT_EQ(Toasts(lobby).front().toStdString(),
            "客服 QQ：800820820 · 玩家群：12345678");
  // A number the site leaves out shows as none rather than blank.
  const std::string group = g_site.player_group;
  g_site.player_group.clear();
  OpenView(nullptr, 0, "kf");
  g_site.player_group = group;
  ASSERT_TRUE(WaitUntil([&] { return Toasts(lobby).size() == 2; }));
  EXPECT_EQ(Toasts(lobby).back().toStdString(),
            "客服 QQ：800820820 · 玩家群：暂无");
  // An unknown view name opens no window.
  OpenView(nullptr, 0, "other");
  EXPECT_EQ(WindowKeys(), std::vector<std::string>{"lobby"});
}

// The crash-log folder goes to the desktop's opener (xdg-open, here a
// script on PATH that notes its argument); when there is none, or it finds
// no file manager, the page that asked shows where the logs are.
TEST_F(OpenWindowsTest, CrashLogFolderOrItsPathInAToast) {
  BrowserPage* lobby = LobbyRecordingToasts();
  ASSERT_NE(lobby, nullptr);
  FrameWindow* caller = WaitForWindow("lobby");
  // Crash-log messages go through UI.toast rather than lobbyToast, so that function is wrapped in
  // the same way.
  Eval(lobby,
       "window.uiToasts = []; var show = UI.toast;"
       "UI.toast = function (t) { window.uiToasts.push(t); show(t); };");
  // This temporary folder becomes the whole PATH, so the only xdg-open that can be found is the
  // script written here.
  TempDir bin;
  const std::string told =
      "没有可用的文件管理器，崩溃日志在：" + CrashLogFolder();
  const struct {
    const char* name;
    std::optional<int> exit_code;  // of the opener; none: no opener at all
    bool toast;
  } cases[] = {
      {"file manager", 0, false},
      {"nothing registered", 3, true},
      {"no opener", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the previous case are removed, so the waits below cannot see that case's
    // output.
    std::filesystem::remove(bin / "xdg-open");
    std::filesystem::remove(bin / "opened");
    std::filesystem::remove(bin / "pid");
    // The script records its pid and its first argument, then exits with the case's code.
    if (c.exit_code) {
      // It notes its process id too, by which the test sees it reaped.
      WriteAll(bin / "xdg-open",
               "#!/bin/sh\necho $$ > \"" + (bin / "pid").string() +
                   "\"\nprintf '%s' \"$1\" > \"" + (bin / "opened").string() +
                   "\"\nexit " + std::to_string(*c.exit_code) + "\n");
      // owner_all makes the script executable; without it the case would behave like the no-opener
      // one.
      std::filesystem::permissions(bin / "xdg-open",
                                   std::filesystem::perms::owner_all);
    }
    // For the "no opener" case PATH holds only an empty folder, so no xdg-open is found.
    ScopedEnv path("PATH", bin.path().string());
    Eval(lobby, "window.uiToasts = []");
    OpenView(caller, 0, "crashlog");
    if (c.exit_code) {
      // The opener must have been given exactly the crash-log folder.
      ASSERT_TRUE(WaitUntil([&] { return !ReadAll(bin / "opened").empty(); }));
      EXPECT_EQ(ReadAll(bin / "opened"), CrashLogFolder());
    }
    if (c.toast) {
      ASSERT_TRUE(WaitUntil(
          [&] { return Eval(lobby, "window.uiToasts.length").toInt() == 1; }));
      EXPECT_EQ(Eval(lobby, "window.uiToasts[0]").toString().toStdString(),
                told);
    } else {
      // The box reaps the opener and reports its end in one go; a toast
      // would then have reached the page before this read.
      const pid_t opener = std::atoi(ReadAll(bin / "pid").c_str());
      // A pid of zero or less means the script never wrote its pid.
      ASSERT_GT(opener, 0);
      // kill with signal 0 still succeeds on a zombie, so failure here means the opener has been
      // reaped.
      ASSERT_TRUE(WaitUntil([&] { return ::kill(opener, 0) != 0; }));
      EXPECT_EQ(Eval(lobby, "window.uiToasts.length").toInt(), 0);
    }
  }
}

TEST_F(OpenWindowsTest, LobbyForAnAltShowsThatAltsTab) {
  SignInMain("alice");
  AddSignedInAlt(3, "xiao03", "xiao0303");
  OpenLobby(3);
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_NE(lobby, nullptr);
  // A lobby opened for an alt is tabbed and holds a page for the main account (0) as well as for
  // the alt.
  EXPECT_TRUE(lobby->tabbed());
  ASSERT_NE(WaitForPage(lobby, 0), nullptr);
  ASSERT_NE(WaitForPage(lobby, 3), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return lobby->active_alt() == 3; }));
  // The alt's page is told which account it serves through the fragment alt=3.
  EXPECT_TRUE(PageUrlOf(lobby, 3).ends_with("/ui/lobby.html#alt=3"));
}

TEST_F(OpenWindowsTest, SettingsKeepTheAccountTheyWereOpenedWith) {
  OpenKind("settings", "{}", nullptr, 0);
  FrameWindow* settings = WaitForWindow("settings");
  // A second open for alt 3 only brings the existing window forward, so it keeps the account it
  // was first opened with, 0.
  OpenKind("settings", "{}", nullptr, 3);
  EXPECT_EQ(WindowRegistry::Get().CountWithPrefix("settings"), 1);
  EXPECT_EQ(settings->alt_id(), 0);
}

}  // namespace
}  // namespace box::test
