// SPDX-License-Identifier: MIT
// Player-level flows through the real box under a virtual display with a
// window manager: everything is done by mouse clicks at element centres,
// typed text and keys, and checked in what the pages show, in the run log
// and on the dev platform server. Each test is one run of the box (or two,
// around a restart) covering several flows in sequence.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/url_text.h"
#include "tests/player/player_box.h"
#include "tests/support/process_support.h"

namespace box::test {
namespace {

using std::chrono::seconds;

std::string Joined(const std::vector<std::string>& items) {
  std::string all;
  for (const std::string& item : items) all += "\n  " + item;
  return all;
}

class PlayerTest : public PlayerDesktopTest {
 protected:
  // Clicks into the field and types the text, as a player fills it in.
  void Fill(PlayerPage& page, const std::string& selector,
            const std::string& text) {
    ASSERT_TRUE(page.Click(selector)) << selector;
    page.Type(text);
  }

  // A screenshot for looking at, and the page's own layout: the viewport is
  // the window's own size, nothing scrolls, nothing lies outside.
  void ExpectFits(PlayerPage& page, const std::string& name, int width,
                  int height) {
    EXPECT_TRUE(page.Screenshot(PlayerBox::ShotFolder() / (name + ".png")));
    const PageFit fit = page.Fit();
    EXPECT_EQ(fit.width, width) << name;
    EXPECT_EQ(fit.height, height) << name;
    EXPECT_TRUE(fit.scrollbars.empty())
        << name << " scrolls:" << Joined(fit.scrollbars);
    EXPECT_TRUE(fit.outside.empty())
        << name << " outside the window:" << Joined(fit.outside);
  }

  // The listed pages with their URL and load state, for failure messages.
  std::string DescribePages() {
    std::string all;
    for (const DevToolsPage& p : ListPages(box_->devtools_port())) {
      PlayerPage page(p);
      all += "\n  " + p.url + " " +
             page.Read("document.readyState+' '+!!window.Bridge").dump();
    }
    return all;
  }

  std::string Text(PlayerPage& page, const std::string& selector) {
    const auto value = page.Read("(document.querySelector('" + selector +
                                 "')||{}).textContent||''");
    return value.is_string() ? value.get<std::string>() : "";
  }

  // The button of a lobby view (pay, welfare) for the platform's own page:
  // it opens in its framed window `title`, signed in as `account`.
  void ExpectPlatformPage(PlayerPage& page, const std::string& view,
                          const std::string& title,
                          const std::string& account) {
    ASSERT_TRUE(page.Click(".nav-btn[data-nav=" + view + "]"));
    ASSERT_TRUE(page.Click("[data-web=" + view + "]"));
    auto remote = box_->WaitForRemotePage({"/" + view});
    ASSERT_NE(remote, nullptr) << box_->Log() << DescribePages();
    EXPECT_TRUE(remote->WaitFor(
        "(document.querySelector('#account')||{}).textContent==='当前账号：" +
        account + "'"))
        << Text(*remote, "#account");
    EXPECT_TRUE(
        PollUntil([&] { return !!display_->WindowRect(title); }, seconds(10)));
  }

  // Signs out from the lobby by keyboard (the confirm dialog starts on its
  // safe choice: Tab, then Enter) and waits for the sign-in page instead.
  void SignOutByKeyboard(PlayerPage& lobby,
                         std::unique_ptr<PlayerPage>* login) {
    ASSERT_TRUE(lobby.Click("#btn-logout"));
    ASSERT_TRUE(lobby.WaitFor("!!document.querySelector('.modal')"));
    lobby.Press("Tab");
    lobby.Press("Enter");
    *login = box_->WaitForPage({"/ui/login.html"});
    ASSERT_NE(*login, nullptr) << box_->Log();
    EXPECT_TRUE(box_->WaitGone("/ui/lobby.html"));
  }
};

// Presses Tab (at most `limit` times) until the focus description starts
// with `want`; true when it got there.
bool TabTo(PlayerPage& page, const std::string& want, int limit = 8) {
  for (int i = 0; i < limit; ++i) {
    if (page.Focused().starts_with(want)) return true;
    page.Press("Tab");
  }
  return page.Focused().starts_with(want);
}

// A script expression: some toast in the page contains `text`.
std::string ToastWith(const std::string& text) {
  return "[].some.call(document.querySelectorAll('.toast'),function(t){"
         "return t.textContent.indexOf('" +
         text + "')>=0;})";
}

TEST_F(PlayerTest, NewPlayerRegistersSignsOutByKeyboardAndSignsInAgain) {
  auto login = box_->WaitForPage({"/ui/login.html"});
  ASSERT_NE(login, nullptr) << box_->Log();
  ExpectFits(*login, "login", 360, 480);

  // "忘记密码？" is on the Tab path; Enter opens the forgotten-password
  // window, titled so and beside the sign-in window.
  EXPECT_TRUE(TabTo(*login, "a#forget")) << login->Focused();
  login->Press("Enter");
  auto forget = box_->WaitForRemotePage({"/user"});
  ASSERT_NE(forget, nullptr);
  EXPECT_TRUE(forget->WaitFor("!!document.getElementById('forgot-password')"));
  std::optional<VirtualDisplay::Rect> sign_in, beside;
  EXPECT_TRUE(PollUntil(
      [&] {
        sign_in = display_->WindowRect("登录");
        beside = display_->WindowRect("找回密码");
        return sign_in && beside && !sign_in->Overlaps(*beside);
      },
      seconds(10)))
      << "sign-in " << (sign_in ? sign_in->x : -1) << ","
      << (sign_in ? sign_in->width : -1) << " forget "
      << (beside ? beside->x : -1) << "," << (beside ? beside->width : -1);
  EXPECT_FALSE(display_->WindowRect("个人中心").has_value());

  // Register: a wrong captcha is refused and the focus goes back to it; a
  // fresh picture takes the old message away; then the right one.
  ASSERT_TRUE(login->Click(".seg-btn[data-view=register]"));
  ASSERT_TRUE(login->WaitFor("!document.querySelector('#captcha-img').hidden"))
      << Text(*login, "#register-msg");
  ExpectFits(*login, "register", 360, 480);
  Fill(*login, "#register-form [name=username]", "newbie7");
  Fill(*login, "#register-form [name=password]", "secret12");
  Fill(*login, "#register-form [name=password_confirm]", "secret12");
  Fill(*login, "#register-form [name=captcha]", "wrong");
  login->Press("Enter");
  ASSERT_TRUE(
      login->WaitFor("document.querySelector('#register-msg')"
                     ".textContent.indexOf('验证码')>=0"))
      << Text(*login, "#register-msg");
  // The server judged it (a form that cannot read its own captcha field
  // never gets that far).
  EXPECT_EQ(server_.RequestsTo("/boxapi/register").size(), 1u);
  EXPECT_EQ(login->Focused(), "input[captcha]");
  const size_t pictures = server_.RequestsTo("/boxapi/captcha").size();
  ASSERT_TRUE(login->Click("#captcha-refresh"));
  EXPECT_TRUE(
      login->WaitFor("document.querySelector('#register-msg')"
                     ".textContent===''"));
  ASSERT_TRUE(WaitForBox(
      [&] {
        return server_.RequestsTo("/boxapi/captcha").size() > pictures &&
               login->Read("document.querySelector('#captcha-img').hidden") ==
                   false;
      },
      seconds(20)));
  Fill(*login, "#register-form [name=captcha]", server_.LastCaptchaText());
  login->Press("Enter");

  auto lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << Text(*login, "#register-msg") << box_->Log();
  EXPECT_TRUE(server_.HasAccount("newbie7"));
  EXPECT_TRUE(lobby->WaitFor(
      "document.querySelector('#st-account').textContent.indexOf('newbie7')"
      ">=0"));
  EXPECT_TRUE(lobby->WaitFor("document.querySelectorAll('.game').length>0"));
  ExpectFits(*lobby, "lobby", 1280, 760);

  // The sign-out confirmation by keyboard: it opens on the safe choice,
  // Tab and Shift+Tab stay inside, Escape cancels.
  ASSERT_TRUE(lobby->Click("#btn-logout"));
  ASSERT_TRUE(lobby->WaitFor("!!document.querySelector('.modal')"));
  EXPECT_EQ(lobby->Focused(), "button.取消");
  lobby->Press("Tab");
  EXPECT_EQ(lobby->Focused(), "button.退出登录");
  lobby->Press("Tab");
  EXPECT_EQ(lobby->Focused(), "button.取消");
  lobby->Press("Shift+Tab");
  EXPECT_EQ(lobby->Focused(), "button.退出登录");
  lobby->Press("Escape");
  EXPECT_TRUE(lobby->WaitFor("!document.querySelector('.modal')"));
  EXPECT_TRUE(server_.RequestsTo("/logout").empty());
  ASSERT_TRUE(lobby->Click("#btn-logout"));
  ASSERT_TRUE(lobby->WaitFor("!!document.querySelector('.modal')"));
  lobby->Press("Enter");  // on the safe choice: nothing happens
  EXPECT_TRUE(lobby->WaitFor("!document.querySelector('.modal')"));
  EXPECT_TRUE(box_->HasPage("/ui/lobby.html"));
  SignOutByKeyboard(*lobby, &login);
  if (HasFatalFailure()) return;

  // Sign in again: without a password the page itself asks for it, with
  // the focus there; a wrong password is refused with the focus on the
  // password, the right one (typed over the selected wrong one) gets in.
  const auto name = login->Centre("#login-form [name=username]");
  ASSERT_TRUE(name.has_value());
  login->ClickAt(name->first, name->second, 3);
  login->Type("newbie7");
  login->Press("Enter");
  ASSERT_TRUE(login->WaitFor(
      "document.querySelector('#login-msg').textContent==='请输入账号和密码'"))
      << Text(*login, "#login-msg");
  EXPECT_EQ(login->Focused(), "input[password]");
  SignIn(*login, "newbie7", "not-it");
  ASSERT_TRUE(
      login->WaitFor("document.querySelector('#login-msg').textContent!==''"));
  EXPECT_EQ(login->Focused(), "input[password]");
  login->Type("secret12");  // replaces the selected wrong one
  login->Press("Enter");
  lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << Text(*login, "#login-msg") << box_->Log();

  // The main account as its own alt: refused in the add window, which
  // stays open with the focus on the account; Escape closes it.
  ASSERT_TRUE(lobby->Click("#acct-add"));
  auto add = box_->WaitForPage({"/ui/altadd.html"});
  ASSERT_NE(add, nullptr);
  ExpectFits(*add, "altadd", 360, 480);
  const size_t sign_ins = server_.RequestsTo("/boxapi/login").size();
  Fill(*add, "[name=username]", "newbie7");
  Fill(*add, "[name=password]", "secret12");
  add->Press("Enter");
  ASSERT_TRUE(add->WaitFor(
      "document.querySelector('#alt-msg').textContent.indexOf('主号')>=0"))
      << Text(*add, "#alt-msg");
  EXPECT_EQ(add->Focused(), "input[username]");
  EXPECT_EQ(server_.RequestsTo("/boxapi/login").size(), sign_ins);
  EXPECT_EQ(lobby->Read("document.querySelectorAll('.acct').length"), 1);

  // Another account with a wrong password: the platform refuses it, and
  // the caret goes to the password with its text selected, so what the
  // player types next replaces it.
  add->Type("alice");  // over the selected account name
  add->Press("Enter");
  ASSERT_TRUE(add->WaitFor(
      "document.querySelector('#alt-msg').textContent.indexOf('密码错误')>=0"))
      << Text(*add, "#alt-msg");
  EXPECT_EQ(server_.RequestsTo("/boxapi/login").size(), sign_ins + 1);
  EXPECT_EQ(add->Focused(), "input[password]");
  add->Type("typed-over");
  EXPECT_TRUE(add->WaitFor("document.activeElement.value==='typed-over'"))
      << add->Read("document.activeElement.value");
  EXPECT_EQ(lobby->Read("document.querySelectorAll('.acct').length"), 1);
  add->Press("Escape");
  EXPECT_TRUE(box_->WaitGone("/ui/altadd.html"));
}

// One main account with an alt through most of the lobby: adding the alt,
// the keyboard after switching tabs, game windows up to and past the limit,
// settings kept across a restart, pay and welfare windows, the alt's expired
// session signed in again, and another account signing in afterwards.
TEST_F(PlayerTest, AltsWindowsAndSettingsKeptAfterARestart) {
  auto login = box_->WaitForPage({"/ui/login.html"});
  ASSERT_NE(login, nullptr) << box_->Log();
  SignIn(*login, "alice", "alice123");
  auto lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(lobby->WaitFor("document.querySelectorAll('.game').length>0"));

  // An alt added in the add window; once its tab is open the main page's
  // tab strip marks it as open. Adding it a second time is refused.
  ASSERT_TRUE(lobby->Click("#acct-add"));
  auto add = box_->WaitForPage({"/ui/altadd.html"});
  ASSERT_NE(add, nullptr);
  Fill(*add, "[name=username]", "xiao01");
  Fill(*add, "[name=password]", "xiao0101");
  add->Press("Enter");
  EXPECT_TRUE(box_->WaitGone("/ui/altadd.html")) << Text(*add, "#alt-msg");
  ASSERT_TRUE(lobby->WaitFor("document.querySelectorAll('.acct').length===2"));
  ASSERT_TRUE(lobby->Click(".acct:not([data-id='0'])"));
  auto alt_page = box_->WaitForPage({"/ui/lobby.html#alt=1"});
  ASSERT_NE(alt_page, nullptr) << box_->Log();
  EXPECT_TRUE(
      lobby->WaitFor("document.querySelector(\".acct[data-id='1']\").classList"
                     ".contains('live')"));
  ASSERT_TRUE(alt_page->Click(".acct[data-id='0']"));
  ASSERT_TRUE(lobby->Click("#acct-add"));
  add = box_->WaitForPage({"/ui/altadd.html"});
  ASSERT_NE(add, nullptr);
  Fill(*add, "[name=username]", "xiao01");
  Fill(*add, "[name=password]", "xiao0101");
  add->Press("Enter");
  EXPECT_TRUE(add->WaitFor(
      "document.querySelector('#alt-msg').textContent.indexOf('已在')>=0"))
      << Text(*add, "#alt-msg");
  EXPECT_EQ(add->Focused(), "input[username]");
  add->Press("Escape");
  EXPECT_TRUE(box_->WaitGone("/ui/altadd.html"));

  // The keyboard (real key presses into the lobby window) follows the tab
  // shown: Tab never lands in the alt's hidden page, and Enter on the
  // first game's 开始 starts it as the main account.
  ASSERT_TRUE(
      alt_page->Read("document.addEventListener('focusin',function(){"
                     "window.focusSeen=(window.focusSeen||0)+1},true),true") ==
      true);
  display_->Xdo(
      "search --onlyvisible --name '^游戏大厅$' windowactivate --sync");
  std::string tabs;
  for (int i = 0; i < 60; ++i) tabs += " Tab";
  display_->Xdo("key --delay 15" + tabs);
  EXPECT_EQ(alt_page->Read("window.focusSeen||0"), 0);
  EXPECT_NE(lobby->Focused(), "");
  const std::string on_first_game =
      "document.activeElement===document.querySelector('.game .btn-primary')";
  bool reached = false;
  for (int i = 0; i < 120 && !reached; ++i) {
    if (!(reached = lobby->Read(on_first_game) == true))
      display_->Xdo("key Tab");
  }
  ASSERT_TRUE(reached) << lobby->Focused();
  EXPECT_EQ(alt_page->Read("window.focusSeen||0"), 0);
  display_->Xdo("key Return");
  {
    auto first = box_->WaitForRemotePage(
        {"/gameto/1/3", "/gameto/1/4", "/gameto/1/2", "/gameto/1/1"});
    ASSERT_NE(first, nullptr) << box_->Log() << DescribePages();
    EXPECT_TRUE(
        first->WaitFor("(document.querySelector('#account')||{}).textContent==="
                       "'当前账号：alice'"))
        << Text(*first, "#account");
  }

  // A game window: the game fits its 1024 × 640 window.
  ASSERT_TRUE(lobby->Click(".game .btn-primary"));
  auto game =
      box_->WaitForRemotePage({"/gameto/1/3", "/gameto/1/4", "/gameto/1/2",
                               "/gameto/1/1", "/gameto/2/1", "/gameto/2/2"});
  ASSERT_NE(game, nullptr) << box_->Log();
  // Measured once the bundled player has taken the movie's place and
  // loaded the movie (its ready state 2), so that the picture shows the game.
  EXPECT_TRUE(game->WaitFor(
      "!!document.querySelector('ruffle-embed,ruffle-object,ruffle-player')"))
      << game->Read("document.body.innerHTML").dump();
  EXPECT_TRUE(game->WaitFor(
      "document.querySelector('ruffle-embed,ruffle-object,ruffle-player')"
      ".readyState===2"));
  ExpectFits(*game, "game", 1024, 640);

  // The game's site window.
  ASSERT_TRUE(lobby->Click(".game .game-foot .btn:not(.btn-primary)"));
  auto site = box_->WaitForPage(
      {"/ui/gamesite.html#gid=1&name=" + UrlEncode("龙城霸业")});
  ASSERT_NE(site, nullptr) << box_->Log() << DescribePages();
  ExpectFits(*site, "gamesite", 1280, 760);

  // Two more games, so that three run while the settings open.
  for (const char* gid : {"2", "3"}) {
    ASSERT_TRUE(lobby->Click(std::string(".game[data-gid='") + gid +
                             "'] .btn-primary"));
  }
  ASSERT_TRUE(WaitForBox(
      [&] {
        int games = 0;
        for (const auto& p : ListPages(box_->devtools_port()))
          games += p.url.find("/gameto/") != std::string::npos;
        return games == 3;
      },
      seconds(30)));

  // Past the limit (three by default): the message shows in the page the
  // player clicked, whose "正在进入" wait ends; no fourth window opens.
  struct PastLimit {
    const char* where;
    PlayerPage* page;
    std::string click;
  };
  for (const PastLimit& c :
       {PastLimit{"alt page, a game as the alt", alt_page.get(),
                  ".game[data-gid='1'] .btn-primary"},
        PastLimit{"main page, a fourth game", lobby.get(),
                  ".game[data-gid='4'] .btn-primary"}}) {
    SCOPED_TRACE(c.where);
    const bool alt = c.page == alt_page.get();
    if (alt) {
      ASSERT_TRUE(lobby->Click(".acct[data-id='1']"));
    }
    ASSERT_TRUE(
        c.page->WaitFor("!!document.querySelector(\"" + c.click + "\")"));
    ASSERT_TRUE(c.page->Click(c.click));
    EXPECT_TRUE(c.page->WaitFor(ToastWith("同时最多打开 3 个游戏窗口")))
        << c.page->Read("document.body.innerText").dump();
    EXPECT_FALSE(c.page->Read(ToastWith("正在进入")) == true);
    if (alt) {
      EXPECT_FALSE(lobby->Read(ToastWith("同时最多打开")) == true)
          << "the alt page's refusal also shows in the main page";
      ASSERT_TRUE(alt_page->Click(".acct[data-id='0']"));
    }
  }
  {
    int games = 0;
    for (const auto& p : ListPages(box_->devtools_port()))
      games += p.url.find("/gameto/") != std::string::npos;
    EXPECT_EQ(games, 3);
  }
  const auto asked = std::chrono::steady_clock::now();
  auto ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - asked)
        .count();
  };

  // Settings: the tray switch waits for the tray, the about line names the
  // real engine, the crash-log button says where the logs are when nothing
  // can show the folder; the game-window limit is changed.
  ASSERT_TRUE(lobby->Click("#btn-settings"));
  auto settings = box_->WaitForPage({"/ui/settings.html"});
  ASSERT_NE(settings, nullptr) << box_->Log() << DescribePages();
  const auto listed = ms();
  ASSERT_TRUE(settings->WaitFor(
      "document.querySelector('#max-tabs').textContent!=='--'"));
  const auto filled = ms();
  ASSERT_TRUE(settings->WaitFor(
      "document.querySelector('#cache-mb').textContent!=='--'"));
  std::printf(
      "[ figures  ] settings with three games: page ready %lld ms, "
      "preferences %lld ms, summary %lld ms\n",
      static_cast<long long>(listed), static_cast<long long>(filled),
      static_cast<long long>(ms()));
  ExpectFits(*settings, "settings", 800, 640);
  EXPECT_EQ(settings->Read("document.querySelector('[data-cfg=closetray]')"
                           ".disabled"),
            true);
  EXPECT_NE(Text(*settings, "#tray-note"), "");
  EXPECT_TRUE(settings->WaitFor(
      "document.querySelector('#cef-ver').textContent.indexOf('Chromium ')"
      "===0"))
      << Text(*settings, "#cef-ver");
  ASSERT_TRUE(settings->Click("#btn-crashlog"));
  EXPECT_TRUE(settings->WaitFor(
      "[].some.call(document.querySelectorAll('.toast'),function(t){"
      "return t.textContent.indexOf('crashlogs')>=0;})"));
  const std::string before = Text(*settings, "#max-tabs");
  ASSERT_TRUE(settings->Click("#btn-tabs"));
  ASSERT_TRUE(settings->WaitFor(
      "document.querySelector('#max-tabs').textContent!=='" + before + "'"));
  const std::string changed = Text(*settings, "#max-tabs");

  ASSERT_TRUE(settings->Click("[data-win=close]"));
  EXPECT_TRUE(box_->WaitGone("/ui/settings.html"));

  // The box ends (preferences are saved as they change) and starts again:
  // signed in, with the changed limit.
  box_->Kill();
  ASSERT_TRUE(box_->Start());
  lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(lobby->Click("#btn-settings"));
  settings = box_->WaitForPage({"/ui/settings.html"});
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->WaitFor(
      "document.querySelector('#max-tabs').textContent==='" + changed + "'"))
      << Text(*settings, "#max-tabs") << " != " << changed;

  // 前往充值中心 in the lobby's pay view opens the platform's pay page in its
  // framed window, signed in as the caller.
  ExpectPlatformPage(*lobby, "pay", "充值中心", "alice");
  if (HasFatalFailure()) return;

  // The alt's session has expired on the platform: its page says so when
  // its tab opens, its dot goes out; 重新登录 signs it in again with the
  // stored password and its page shows the alt, the main account stays.
  server_.ExpireSessionsOf("xiao01");
  const std::string dot_on =
      "!!document.querySelector(\".acct[data-id='1'] .dot.on\")";
  ASSERT_TRUE(lobby->Click(".acct[data-id='1']"));
  alt_page = box_->WaitForPage({"/ui/lobby.html#alt=1"});
  ASSERT_NE(alt_page, nullptr) << box_->Log();
  ASSERT_TRUE(
      alt_page->WaitFor("!document.querySelector('#signed-out').hidden"));
  EXPECT_TRUE(alt_page->WaitFor("!" + dot_on));
  ASSERT_TRUE(alt_page->Click("#btn-relogin"));
  EXPECT_TRUE(alt_page->WaitFor(
      "document.querySelector('#signed-out').hidden&&document.querySelector("
      "'#st-account').textContent==='当前账号：xiao01（小号）'"))
      << Text(*alt_page, "#st-account") << box_->Log();
  EXPECT_TRUE(alt_page->WaitFor(dot_on));
  EXPECT_TRUE(lobby->WaitFor(dot_on));
  EXPECT_FALSE(box_->HasPage("/ui/login.html"));
  EXPECT_EQ(lobby->Read("document.querySelector('#signed-out').hidden"), true);

  // 前往福利中心 from the alt's page: the welfare page as the alt.
  ExpectPlatformPage(*alt_page, "welfare", "福利中心", "xiao01");
  if (HasFatalFailure()) return;

  // Signed out, another player signs in: none of alice's alts are shown.
  ASSERT_TRUE(alt_page->Click(".acct[data-id='0']"));
  SignOutByKeyboard(*lobby, &login);
  if (HasFatalFailure()) return;
  SignIn(*login, "bob2", "bob12345");
  lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << Text(*login, "#login-msg") << box_->Log();
  ASSERT_TRUE(lobby->WaitFor(
      "document.querySelector('#st-account').textContent.indexOf('bob2')>=0"));
  ASSERT_TRUE(lobby->WaitFor("document.querySelectorAll('.acct').length>0"));
  EXPECT_EQ(lobby->Read("document.querySelectorAll('.acct').length"), 1);
  EXPECT_EQ(lobby->Read("document.querySelector('#acct-tabs')"
                        ".textContent.indexOf('xiao01')"),
            -1);
}

// Frameless windows under a real window manager, with the real pointer:
// resized from an edge, maximized and restored by a double click on the
// title band.
TEST_F(PlayerTest, FramelessWindowsResizeAndMaximizeUnderTheWindowManager) {
  if (!std::filesystem::exists("/usr/bin/xdotool"))
    GTEST_SKIP() << "needs xdotool (scripts/setup.sh installs it)";
  auto login = box_->WaitForPage({"/ui/login.html"});
  ASSERT_NE(login, nullptr) << box_->Log();
  SignIn(*login, "alice", "alice123");
  auto lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << box_->Log();
  std::optional<VirtualDisplay::Rect> r;
  ASSERT_TRUE(PollUntil([&] { return (r = display_->WindowRect("游戏大厅")); },
                        seconds(10)));
  ASSERT_EQ(lobby->Read("innerWidth"), 1280);

  // Drag the right edge 100 px outwards.
  const int edge_x = r->x + r->width - 2, mid_y = r->y + r->height / 2;
  display_->Xdo("mousemove --sync " + std::to_string(edge_x) + " " +
                std::to_string(mid_y) + " mousedown 1 sleep 0.2 mousemove " +
                std::to_string(edge_x + 50) + " " + std::to_string(mid_y) +
                " sleep 0.2 mousemove " + std::to_string(edge_x + 100) + " " +
                std::to_string(mid_y) + " sleep 0.3 mouseup 1");
  EXPECT_TRUE(lobby->WaitFor("innerWidth>=1320", seconds(10)))
      << lobby->Read("innerWidth");
  const int resized = lobby->Read("innerWidth").get<int>();

  // Double click on the title band: maximized to the whole screen; again:
  // back to the size it had.
  const std::string band =
      std::to_string(r->x + 300) + " " + std::to_string(r->y + 14);
  display_->Xdo("mousemove --sync " + band + " click --repeat 2 --delay 60 1");
  EXPECT_TRUE(lobby->WaitFor("innerWidth===screen.width", seconds(10)))
      << lobby->Read("[innerWidth,screen.width]").dump();
  ASSERT_TRUE(PollUntil([&] { return (r = display_->WindowRect("游戏大厅")); },
                        seconds(10)));
  display_->Xdo("mousemove --sync " + std::to_string(r->x + 300) + " " +
                std::to_string(r->y + 14) + " click --repeat 2 --delay 60 1");
  EXPECT_TRUE(
      lobby->WaitFor("innerWidth===" + std::to_string(resized), seconds(10)))
      << lobby->Read("innerWidth");
}

}  // namespace
}  // namespace box::test
