// SPDX-License-Identifier: MIT
// Windows on the screens players have: a 1024x600 netbook, a 1366x768
// laptop and a 2560x1440 screen at scale 2, under a real window manager.
// Every window must open wholly on the screen (its frame included), the
// windows the player moved or resized come back where they were left, game
// windows step aside from each other, the lobby asks the same question
// however it is closed, and a frameless window's edges show and do the
// resize. Geometry is read from the X server; pictures of the whole screen
// go to the player-shots folder for looking at.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/player/player_box.h"
#include "tests/player/x_probe.h"
#include "tests/support/process_support.h"

namespace box::test {
namespace {

using std::chrono::seconds;
using Rect = VirtualDisplay::Rect;

class ScreensPlayerTest : public XToolsDesktopTest {
 protected:
  // The screen in X pixels.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  // The client area of a window on the screen, as the X server has it
  // (xwininfo: xdotool counts a framed window's offset in its frame twice).
  std::optional<Rect> ClientOf(const std::string& id) {
    return display_->ClientRect(id);
  }

  // The window with its window manager's frame (title band and borders).
  std::optional<Rect> FrameOf(const std::string& id) {
    return display_->FrameRect(id);
  }

  bool OnScreen(const std::optional<Rect>& r) {
    return r && r->x >= 0 && r->y >= 0 && r->x + r->width <= ScreenWidth() &&
           r->y + r->height <= ScreenHeight();
  }

  // Waits until the window titled `title` shows wholly on the screen; its
  // frame, or the last one seen.
  std::optional<Rect> WaitOnScreen(const std::string& title) {
    std::optional<Rect> r;
    PollUntil(
        [&] {
          const std::string id = display_->WindowId(title);
          r = id.empty() ? std::nullopt : FrameOf(id);
          return OnScreen(r);
        },
        seconds(15));
    return r;
  }

  void Picture(const std::string& name) {
    XProbe probe(display_->name());
    EXPECT_TRUE(probe.Picture(PlayerBox::ShotFolder() / (name + ".png")))
        << name;
  }

  // The pay view's button for the platform's own page: the framed window
  // 充值中心.
  void OpenPay(PlayerPage& lobby) {
    ASSERT_TRUE(lobby.Click(".nav-btn[data-nav=pay]"));
    ASSERT_TRUE(lobby.Click("[data-web=pay]"));
    auto pay = box_->WaitForRemotePage({"/pay"});
    ASSERT_NE(pay, nullptr) << box_->Log();
    Drawn(*pay);
    ASSERT_TRUE(lobby.Click(".nav-btn[data-nav=home]"));
  }

  // Signs in and opens the pay window, checking that the sign-in page, the
  // lobby and the pay window each lie wholly on the screen; pictures
  // `shots`-login, -lobby and -pay. `lobby` is left empty when the lobby
  // did not come with its games.
  void SignInAndOpenPay(const std::string& shots,
                        std::unique_ptr<PlayerPage>* lobby) {
    auto login = box_->WaitForPage({"/ui/login.html"});
    ASSERT_NE(login, nullptr) << box_->Log();
    EXPECT_TRUE(OnScreen(WaitOnScreen("登录")));
    Drawn(*login);
    Picture(shots + "-login");
    SignIn(*login, "alice", "alice123");
    auto page = box_->WaitForPage({"/ui/lobby.html"});
    ASSERT_NE(page, nullptr) << box_->Log();
    ASSERT_TRUE(page->WaitFor("document.querySelectorAll('.game').length>0"));
    *lobby = std::move(page);
    const std::optional<Rect> hall = WaitOnScreen("游戏大厅");
    EXPECT_TRUE(OnScreen(hall)) << RectText(hall);
    Drawn(**lobby);
    Picture(shots + "-lobby");
    OpenPay(**lobby);
    const std::optional<Rect> pay = WaitOnScreen("充值中心");
    EXPECT_TRUE(OnScreen(pay)) << RectText(pay);
    Picture(shots + "-pay");
  }

  // Waits until the page has drawn what it shows now (two frames).
  void Drawn(PlayerPage& page) {
    page.Read(
        "new Promise(function(r){requestAnimationFrame(function(){"
        "requestAnimationFrame(function(){r(true)})})})");
  }

  // Starts game `gid` from the lobby; its page (once the game is drawn) and
  // the id of the window that came with it.
  std::unique_ptr<PlayerPage> StartGame(PlayerPage& lobby,
                                        const std::string& gid,
                                        std::string* id) {
    const std::set<std::string> before = display_->Shown();
    if (!lobby.Click(".game[data-gid='" + gid + "'] .btn-primary"))
      return nullptr;
    std::vector<std::string> ends;
    for (int sid = 1; sid <= 4; ++sid)
      ends.push_back("/gameto/" + gid + "/" + std::to_string(sid));
    auto game = box_->WaitForRemotePage(ends);
    if (!game) return nullptr;
    PollUntil(
        [&] {
          for (const std::string& w : display_->Shown()) {
            if (!before.contains(w)) *id = w;
          }
          return !id->empty();
        },
        seconds(20));
    game->WaitFor(
        "(document.querySelector('ruffle-embed,ruffle-object,ruffle-player')"
        "||{}).readyState===2");
    Drawn(*game);
    return game;
  }
};

class NetbookScreenTest : public ScreensPlayerTest {
 protected:
  std::string Screen() const override { return "1024x600x24"; }
  int ScreenWidth() const override { return 1024; }
  int ScreenHeight() const override { return 600; }
};

class LaptopScreenTest : public ScreensPlayerTest {
 protected:
  std::string Screen() const override { return "1366x768x24"; }
  int ScreenWidth() const override { return 1366; }
  int ScreenHeight() const override { return 768; }
};

class ScaledScreenTest : public ScreensPlayerTest {
 protected:
  std::string Screen() const override { return "2560x1440x24"; }
  std::map<std::string, std::string> BoxEnvironment() const override {
    return {{"QT_SCALE_FACTOR", "2"}};
  }
  int ScreenWidth() const override { return 2560; }
  int ScreenHeight() const override { return 1440; }
};

// On a netbook the lobby, the pay window and a game window are cut to the
// screen; the game is scaled down to show whole. Closing the lobby by the
// window manager's key while the game runs asks first.
TEST_F(NetbookScreenTest, WindowsFitTheScreenAndAltF4OnTheLobbyAsks) {
  std::unique_ptr<PlayerPage> lobby;
  SignInAndOpenPay("netbook", &lobby);
  ASSERT_NE(lobby, nullptr);

  std::string id;
  auto game = StartGame(*lobby, "1", &id);
  ASSERT_NE(game, nullptr) << box_->Log();
  std::optional<Rect> frame;
  EXPECT_TRUE(
      PollUntil([&] { return OnScreen(frame = FrameOf(id)); }, seconds(15)))
      << RectText(frame);
  // The game keeps its 1024x640 area, shown smaller.
  EXPECT_TRUE(game->WaitFor(
      "innerWidth>=1023&&innerHeight>=639&&devicePixelRatio<0.99"))
      << game->Read("[innerWidth,innerHeight,devicePixelRatio]").dump();
  Picture("netbook-game");

  // Alt+F4 on the lobby: the same question as its title band's close.
  display_->Xdo(
      "search --onlyvisible --name '^游戏大厅$' windowactivate --sync");
  display_->Xdo("key alt+F4");
  EXPECT_TRUE(lobby->WaitFor(
      "!!document.querySelector('.modal')&&document.querySelector('.modal')"
      ".textContent.indexOf('还有 1 个游戏窗口在运行')>=0",
      seconds(15)))
      << box_->Log();
  Drawn(*lobby);
  Picture("netbook-lobby-close-question");
  lobby->Press("Escape");
  EXPECT_TRUE(lobby->WaitFor("!document.querySelector('.modal')"));
  EXPECT_TRUE(box_->HasPage("/ui/lobby.html"));
}

// On a laptop: the sign-in window stays centred while the forgotten-password
// window opens beside it; its edges show the resize cursor; a place the
// player gave it is kept, also when its screen has gone; game windows step
// aside from each other.
TEST_F(LaptopScreenTest, PlacesKeptBesideAndCascaded) {
  auto login = box_->WaitForPage({"/ui/login.html"});
  ASSERT_NE(login, nullptr) << box_->Log();
  const std::optional<Rect> centred = WaitOnScreen("登录");
  ASSERT_TRUE(centred.has_value());
  EXPECT_EQ(RectText(centred), "503,144 360x480");

  // The edge band (6 px inside) shows the resize cursor; a few pixels
  // further in, the page's own.
  {
    XProbe probe(display_->name());
    const int mid = centred->y + centred->height / 2;
    // Moves the pointer and waits until its cursor passes `check`.
    auto cursor_at = [&](int x, int y, auto check) {
      display_->Xdo("mousemove --sync " + std::to_string(x) + " " +
                    std::to_string(y));
      std::string seen;
      PollUntil([&] { return check(seen = probe.Cursor()); }, seconds(5));
      return seen;
    };
    // The page's cursor: the one that stays once the pointer is in.
    std::string last;
    int same = 0;
    const std::string page = cursor_at(centred->x + 12, mid, [&](auto& now) {
      same = now == last ? same + 1 : 0;
      last = now;
      return !now.empty() && same >= 3;
    });
    const std::string left =
        cursor_at(centred->x + 2, mid, [&](auto& now) { return now != page; });
    const std::string right = cursor_at(centred->x + centred->width - 3, mid,
                                        [&](auto& now) { return now == left; });
    const std::string bottom = cursor_at(
        centred->x + centred->width / 2, centred->y + centred->height - 2,
        [&](auto& now) { return now != left && now != page; });
    EXPECT_NE(left, page);
    EXPECT_EQ(left, right);
    EXPECT_NE(bottom, left);
    EXPECT_NE(bottom, page);
  }
  // A real click beside the band is the page's: the window keeps its size.
  for (const char* view : {"register", "login"}) {
    const auto at =
        login->Centre(std::string(".seg-btn[data-view=") + view + "]");
    ASSERT_TRUE(at.has_value());
    display_->Xdo(
        "mousemove --sync " +
        std::to_string(centred->x + static_cast<int>(at->first)) + " " +
        std::to_string(centred->y + static_cast<int>(at->second)) + " click 1");
    EXPECT_TRUE(login->WaitFor(
        std::string("document.querySelector('.seg-btn[data-view=") + view +
        "]').classList.contains('active')"));
  }
  EXPECT_EQ(RectText(WaitOnScreen("登录")), "503,144 360x480");

  // 忘记密码？: the sign-in window stays put, the new one beside it, both
  // wholly on the screen.
  ASSERT_TRUE(login->Click("a#forget"));
  ASSERT_NE(box_->WaitForRemotePage({"/user"}), nullptr) << box_->Log();
  std::optional<Rect> sign_in, beside;
  EXPECT_TRUE(PollUntil(
      [&] {
        sign_in = WaitOnScreen("登录");
        beside = WaitOnScreen("找回密码");
        return OnScreen(sign_in) && OnScreen(beside) &&
               !sign_in->Overlaps(*beside);
      },
      seconds(15)))
      << RectText(sign_in) << " / " << RectText(beside);
  EXPECT_EQ(RectText(sign_in), "503,144 360x480");
  Picture("laptop-forget");
  display_->Xdo("search --onlyvisible --name '^找回密码$' windowclose");

  // The player moves the sign-in window by its title band.
  const int grab_x = centred->x + 100, grab_y = centred->y + 14;
  display_->Xdo("mousemove --sync " + std::to_string(grab_x) + " " +
                std::to_string(grab_y) +
                " mousedown 1 mousemove_relative 10 0" +
                " sleep 0.3 mousemove " + std::to_string(grab_x + 250) + " " +
                std::to_string(grab_y + 80) + " sleep 0.3 mouseup 1");
  std::optional<Rect> moved;
  ASSERT_TRUE(PollUntil(
      [&] {
        moved = WaitOnScreen("登录");
        // It follows the pointer from where the move began, 10 px in.
        return moved && moved->x == centred->x + 240 &&
               moved->y == centred->y + 80;
      },
      seconds(10)))
      << RectText(moved);

  SignIn(*login, "alice", "alice123");
  auto lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(lobby->WaitFor("document.querySelectorAll('.game').length>0"));
  EXPECT_TRUE(OnScreen(WaitOnScreen("游戏大厅")));
  OpenPay(*lobby);
  const std::optional<Rect> pay = WaitOnScreen("充值中心");
  EXPECT_TRUE(OnScreen(pay)) << RectText(pay);
  display_->Xdo("search --onlyvisible --name '^充值中心$' windowclose");

  // Two games: the second one step down and right of the first.
  std::string first_id, second_id;
  ASSERT_NE(StartGame(*lobby, "1", &first_id), nullptr) << box_->Log();
  ASSERT_NE(StartGame(*lobby, "2", &second_id), nullptr) << box_->Log();
  std::optional<Rect> first, second;
  EXPECT_TRUE(PollUntil(
      [&] {
        first = FrameOf(first_id);
        second = FrameOf(second_id);
        return OnScreen(first) && OnScreen(second) &&
               second->x == first->x + 32 && second->y == first->y + 32;
      },
      seconds(15)))
      << RectText(first) << " / " << RectText(second);
  Picture("laptop-games");

  // Signed out: the sign-in window comes back where the player left it.
  ASSERT_TRUE(lobby->Click("#btn-logout"));
  ASSERT_TRUE(lobby->WaitFor("!!document.querySelector('.modal')"));
  lobby->Press("Tab");
  lobby->Press("Enter");
  login = box_->WaitForPage({"/ui/login.html"});
  ASSERT_NE(login, nullptr) << box_->Log();
  std::optional<Rect> again;
  EXPECT_TRUE(PollUntil(
      [&] {
        again = WaitOnScreen("登录");
        return again && again->x == moved->x && again->y == moved->y;
      },
      seconds(10)))
      << RectText(again) << " left at " << RectText(moved);

  // Its screen gone (the box starts on a smaller one): back on the screen.
  box_->Kill();
  VirtualDisplay small("640x480x24");
  ASSERT_TRUE(small.ready()) << small.error();
  box_->UseDisplay(small);
  ASSERT_TRUE(box_->Start());
  ASSERT_NE(box_->WaitForPage({"/ui/login.html"}), nullptr) << box_->Log();
  std::optional<Rect> back;
  EXPECT_TRUE(PollUntil(
      [&] {
        const std::string ids =
            small.Xdo("search --onlyvisible --name '^登录$'");
        const std::string id = ids.substr(0, ids.find('\n'));
        if (id.empty()) return false;
        back = small.WindowRect("登录");
        return back && back->x >= 0 && back->y >= 0 &&
               back->x + back->width <= 640 && back->y + back->height <= 480;
      },
      seconds(15)))
      << RectText(back);
  box_->Kill();
}

// At scale 2 on a 2560x1440 screen (1280x720 for the box): every window
// wholly on it; pictures of each.
TEST_F(ScaledScreenTest, WindowsFitAScaledScreen) {
  std::unique_ptr<PlayerPage> lobby;
  SignInAndOpenPay("scaled", &lobby);
  ASSERT_NE(lobby, nullptr);
  std::string id;
  ASSERT_NE(StartGame(*lobby, "1", &id), nullptr) << box_->Log();
  std::optional<Rect> frame;
  EXPECT_TRUE(
      PollUntil([&] { return OnScreen(frame = FrameOf(id)); }, seconds(15)))
      << RectText(frame);
  Picture("scaled-game");
}

}  // namespace
}  // namespace box::test
