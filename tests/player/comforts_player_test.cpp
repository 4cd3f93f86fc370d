// SPDX-License-Identifier: MIT
// Player comforts through the real box under a virtual display with a
// window manager: a game window's keys pressed on the X keyboard (mute mark
// in the title, full screen under the window manager, Esc), and the boss key
// hiding every window and bringing them back by the key itself (grabbed on
// the whole desktop) and by starting the box again.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/player/player_box.h"
#include "tests/support/process_support.h"

namespace box::test {
namespace {

using std::chrono::seconds;

class ComfortsPlayerTest : public PlayerDesktopTest {};

class ComfortsTrayPlayerTest : public ComfortsPlayerTest {
 protected:
  bool WithTray() const override { return true; }
};

TEST_F(ComfortsPlayerTest, GameWindowKeysAndTheBossKey) {
  auto login = box_->WaitForPage({"/ui/login.html"});
  ASSERT_NE(login, nullptr) << box_->Log();
  ASSERT_TRUE(login->Click("#login-form [name=username]"));
  login->Type("alice");
  ASSERT_TRUE(login->Click("#login-form [name=password]"));
  login->Type("alice123");
  login->Press("Enter");
  auto lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(lobby->WaitFor("!!document.querySelector('.game .btn-primary')"));
  const std::set<std::string> before = display_->Shown();
  ASSERT_TRUE(lobby->Click(".game[data-gid='1'] .btn-primary"));
  auto game = box_->WaitForRemotePage(
      {"/gameto/1/1", "/gameto/1/2", "/gameto/1/3", "/gameto/1/4"});
  ASSERT_NE(game, nullptr) << box_->Log();

  // The game window: the one window that came with the game.
  std::string id;
  ASSERT_TRUE(PollUntil(
      [&] {
        for (const std::string& w : display_->Shown()) {
          if (!before.contains(w)) id = w;
        }
        return !id.empty();
      },
      seconds(20)));
  const std::string title = display_->NameOf(id);
  const std::string normal_size = display_->SizeOf(id);
  ASSERT_TRUE(game->Read("window.seen=[];document.addEventListener('keydown',"
                         "function(e){seen.push(e.key)},true),true") == true);
  display_->Xdo("windowactivate --sync " + id);

  // Ctrl+M: the title shows the mute mark; the game never sees the key,
  // while other keys reach it.
  display_->Xdo("key ctrl+m");
  EXPECT_TRUE(PollUntil(
      [&] { return display_->NameOf(id) == "【静音】" + title; }, seconds(10)))
      << display_->NameOf(id);
  display_->Xdo("key x");
  EXPECT_TRUE(game->WaitFor("seen.indexOf('x')>=0", seconds(10)));
  EXPECT_EQ(game->Read("seen.indexOf('m')"), -1);
  display_->Xdo("key ctrl+m");
  EXPECT_TRUE(
      PollUntil([&] { return display_->NameOf(id) == title; }, seconds(10)));

  // F11: the whole screen under the window manager; Esc: back as it was.
  display_->Xdo("key F11");
  EXPECT_TRUE(PollUntil([&] { return display_->SizeOf(id) == "1600x1000"; },
                        seconds(10)))
      << display_->SizeOf(id);
  display_->Xdo("key Escape");
  EXPECT_TRUE(PollUntil([&] { return display_->SizeOf(id) == normal_size; },
                        seconds(10)))
      << display_->SizeOf(id) << " " << normal_size;
  EXPECT_EQ(game->Read("seen.indexOf('F11')"), -1);

  // The boss key hides every window of the box; pressed again (no window of
  // the box has the keyboard then) it shows them.
  const std::set<std::string> all = display_->Shown();
  ASSERT_TRUE(all.contains(id));
  display_->Xdo("key ctrl+alt+z");
  EXPECT_TRUE(PollUntil([&] { return display_->Shown().empty(); }, seconds(10)))
      << display_->Shown().size() << game->Read("seen.join(' ')").dump()
      << box_->Log();
  display_->Xdo("key ctrl+alt+z");
  EXPECT_TRUE(PollUntil([&] { return display_->Shown() == all; }, seconds(10)));

  // Hidden again, starting the box again brings them back.
  display_->Xdo("windowactivate --sync " + id);
  display_->Xdo("key ctrl+alt+z");
  ASSERT_TRUE(
      PollUntil([&] { return display_->Shown().empty(); }, seconds(10)));
  EXPECT_EQ(box_->StartAgain(), 0);
  EXPECT_TRUE(PollUntil([&] { return display_->Shown() == all; }, seconds(10)));
  EXPECT_NE(box_->Log().find("[box] boss key: 2 windows shown"),
            std::string::npos)
      << box_->Log();
}

// With a system tray on the desktop the box shows its icon there, and a
// click on it brings back what the boss key hid.
TEST_F(ComfortsTrayPlayerTest, TrayIconBringsTheBoxBack) {
  auto login = box_->WaitForPage({"/ui/login.html"});
  ASSERT_NE(login, nullptr) << box_->Log();
  EXPECT_TRUE(WaitForBox(
      [&] {
        return box_->Log().find("[box] tray icon shown") != std::string::npos;
      },
      seconds(10)))
      << box_->Log();
  std::string id;
  ASSERT_TRUE(PollUntil(
      [&] {
        id = display_->Xdo("getactivewindow");
        id = id.substr(0, id.find('\n'));
        return !id.empty() && display_->NameOf(id) != "";
      },
      seconds(10)));
  ASSERT_TRUE(display_->Shown().contains(id));
  display_->Xdo("key ctrl+alt+z");
  ASSERT_TRUE(
      PollUntil([&] { return !display_->Shown().contains(id); }, seconds(10)))
      << box_->Log();
  // The icon stays. (A search of the windows while the box's are going
  // away can come back empty: it is asked again.)
  std::string tray;
  ASSERT_TRUE(PollUntil(
      [&] {
        tray = TrayWindow();
        return !tray.empty();
      },
      seconds(10)));

  const std::string shell = display_->Xdo("getwindowgeometry --shell " + tray);
  auto field = [&](const std::string& key) {
    const size_t at = shell.find(key + "=");
    return at == std::string::npos
               ? 0
               : std::atoi(shell.c_str() + at + key.size() + 1);
  };
  display_->Xdo("mousemove --sync " +
                std::to_string(field("X") + field("WIDTH") / 2) + " " +
                std::to_string(field("Y") + field("HEIGHT") / 2) + " click 1");
  EXPECT_TRUE(
      PollUntil([&] { return display_->Shown().contains(id); }, seconds(10)))
      << shell << box_->Log();
  EXPECT_NE(box_->Log().find("[box] boss key: 1 windows shown"),
            std::string::npos)
      << box_->Log();
}

}  // namespace
}  // namespace box::test
