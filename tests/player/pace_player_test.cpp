// SPDX-License-Identifier: MIT
// Many games at once through the real box under a virtual display with a
// window manager: a game window behind another draws a few frames a second
// while its game keeps moving and its timers keep firing, and draws at the
// full rate again once the window manager activates it; with 仅当前游戏播放声音
// on, the game behind is muted by the box while its band shows no mute
// mark; the 画质 chosen in the band holds for the game id after a restart;
// under 画质：自动 the active game's quality follows its frame rate.
// Focus changes only through the window manager (xdotool windowactivate).
#include <cstdint>
#include <map>
#include <memory>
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

// The page's Flash player element.
constexpr const char* kPlayer =
    "document.querySelector('ruffle-embed,ruffle-object,ruffle-player')";

class PacePlayerTest : public PlayerDesktopTest {
 protected:
  // Waits for `text` in the box's run log (a minute at most).
  bool LogShows(const std::string& text) {
    return PollUntil(
        [&] { return box_->Log().find(text) != std::string::npos; },
        seconds(60));
  }

  std::unique_ptr<PlayerPage> SignIn() { return SignedIn("alice", "alice123"); }

  struct Game {
    std::string id;  // the X window
    std::unique_ptr<PlayerPage> page;
  };

  // Starts game `gid` from the lobby and waits for its movie to play and,
  // unless a window of the game is open already, for its new window.
  Game OpenGame(PlayerPage& lobby, int gid, bool new_window = true) {
    Game game;
    const std::set<std::string> before = display_->Shown();
    const std::string g = std::to_string(gid);
    if (!lobby.Click(".game[data-gid='" + g + "'] .btn-primary")) return game;
    game.page = box_->WaitForRemotePage(
        {"/gameto/" + g + "/1", "/gameto/" + g + "/2", "/gameto/" + g + "/3"});
    if (!game.page) return game;
    if (new_window) {
      PollUntil(
          [&] {
            for (const std::string& w : display_->Shown()) {
              if (!before.contains(w)) game.id = w;
            }
            return !game.id.empty();
          },
          seconds(20));
    }
    game.page->WaitFor(
        std::string(kPlayer) + "&&" + kPlayer + ".readyState===2", seconds(60));
    return game;
  }

  // Opens games 1 and 2 from the lobby, in that order (game 2 ends up
  // active); false when either did not start playing.
  bool OpenTwoGames(PlayerPage& lobby, Game& one, Game& two) {
    one = OpenGame(lobby, 1);
    if (one.id.empty()) return false;
    two = OpenGame(lobby, 2);
    return !two.id.empty();
  }

  // The game area of a window (below its band), as the X server shows it.
  Pixels GameArea(const std::string& id) {
    auto g = display_->Geometry(id);
    return XProbe(display_->name())
        .Grab(static_cast<uint32_t>(std::stoul(id)), 0, 40, g["WIDTH"],
              std::max(1, g["HEIGHT"] - 40));
  }

  // Waits for the run log's line that the box set this game window's pace.
  bool LogSays(const std::string& text) {
    return PollUntil(
        [&] { return box_->Log().find(text) != std::string::npos; },
        seconds(20));
  }
  size_t LogCount(const std::string& text) {
    const std::string log = box_->Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos;
         at = log.find(text, at + 1))
      ++n;
    return n;
  }
};

// Whether the page draws at the background rate (its animation frames come
// by the pace script's timer, with ids of its own).
constexpr const char* kPaced =
    "(function(){var id=requestAnimationFrame(function(){});"
    "cancelAnimationFrame(id);return id<0;})()";

// Counts the page's animation frames and timer ticks from now on.
constexpr const char* kCount =
    "(function(){window.paceRafs=0;window.paceTicks=0;"
    "window.paceFrom=performance.now();"
    "if(!window.paceLoop){window.paceLoop=true;"
    "(function f(){window.paceRafs++;requestAnimationFrame(f);})();"
    "setInterval(function(){window.paceTicks++;},50);}return true;})()";

TEST_F(PacePlayerTest, BackgroundGameDrawsSlowlyAndKeepsRunning) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  Game one, two;
  ASSERT_TRUE(OpenTwoGames(*lobby, one, two)) << box_->Log();

  // Game 1 active: game 2 is behind it.
  const size_t before = LogCount(" background");
  display_->Xdo("windowactivate --sync " + one.id);
  ASSERT_TRUE(PollUntil(
      [&] {
        return box_->Log().find("[game] game:2:") != std::string::npos &&
               LogCount(" background") > before;
      },
      seconds(20)))
      << box_->Log();
  ASSERT_EQ(two.page->Read(kCount), true);
  // Its timers go on: 40 ticks of 50 ms.
  ASSERT_TRUE(two.page->WaitFor("paceTicks>=40", seconds(60)));
  const auto rafs = two.page->Read("paceRafs").get<double>();
  const auto ms = two.page->Read("performance.now()-paceFrom").get<double>();
  // A few frames a second (bursts of two, 333 ms apart, for the movie's
  // 30 fps), with room for the frames that came before the page heard it
  // was behind.
  EXPECT_LE(rafs, ms / 150 + 10) << "frames " << rafs << " in " << ms << " ms";

  // Its game still moves: pictures of it keep changing. Game 1, still the
  // active window, is moved off game 2 first: the X server has no pixels of
  // a window where another covers it. The first change may be game 2
  // painting what game 1 uncovered; the one after it is its game moving.
  const auto behind = display_->FrameRect(two.id);
  ASSERT_TRUE(behind.has_value());
  display_->Xdo("windowmove --sync " + one.id + " " +
                std::to_string(behind->x + behind->width + 8) + " " +
                std::to_string(behind->y));
  auto changed = [&](const Pixels& from) {
    Pixels now;
    EXPECT_TRUE(PollUntil(
        [&] {
          now = GameArea(two.id);
          return !now.empty() && now.rgb != from.rgb;
        },
        seconds(20)));
    return now;
  };
  const Pixels first = changed(GameArea(two.id));
  ASSERT_FALSE(first.empty());
  first.Save(PlayerBox::ShotFolder() / "pace-background-1.png");
  const Pixels second = changed(first);
  second.Save(PlayerBox::ShotFolder() / "pace-background-2.png");
  EXPECT_EQ(two.page->Read(kPaced), true);  // still behind
  EXPECT_EQ(display_->NameOf(two.id).find("【静音】"), std::string::npos);

  // Activated by the window manager, game 2 draws at the full rate again.
  const size_t foreground = LogCount(" foreground");
  display_->Xdo("windowactivate --sync " + two.id);
  ASSERT_TRUE(two.page->WaitFor(std::string("!") + kPaced, seconds(30)))
      << box_->Log();
  EXPECT_GT(LogCount(" foreground"), foreground) << box_->Log();
  ASSERT_EQ(two.page->Read(kCount), true);
  EXPECT_TRUE(two.page->WaitFor("paceRafs>=60", seconds(60)));
  const auto full = two.page->Read("paceRafs").get<double>();
  const auto full_ms =
      two.page->Read("performance.now()-paceFrom").get<double>();
  EXPECT_GT(full, full_ms / 150 + 10)
      << "frames " << full << " in " << full_ms << " ms";
}

// 仅当前游戏播放声音 (off by default): switched on in 设置, the game
// behind plays at volume 0 while its band shows no mute mark; activated, it
// plays again.
TEST_F(PacePlayerTest, SoundFollowsFocusWithoutTheMuteMark) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  Game one, two;
  ASSERT_TRUE(OpenTwoGames(*lobby, one, two)) << box_->Log();
  const std::string volume = std::string(kPlayer) + ".volume";

  // Off: the game behind keeps its sound.
  display_->Xdo("windowactivate --sync " + one.id);
  ASSERT_TRUE(LogSays(" background")) << box_->Log();
  EXPECT_EQ(two.page->Read(volume), 1);

  ASSERT_TRUE(lobby->Click("#btn-settings"));
  auto settings = box_->WaitForPage({"/ui/settings.html"});
  ASSERT_NE(settings, nullptr) << box_->Log();
  const std::string toggle = "input[data-cfg=soundfocus]";
  ASSERT_TRUE(
      settings->WaitFor("!document.querySelector('" + toggle + "').disabled"));
  EXPECT_EQ(settings->Read("document.querySelector('" + toggle + "').checked"),
            false);
  ASSERT_TRUE(settings->Click(toggle + "+span"));
  ASSERT_TRUE(
      settings->WaitFor("document.querySelector('" + toggle + "').checked"));

  // The settings window is active now: both games are behind it and muted
  // by the box; neither title has the mute mark.
  const std::string title_two = display_->NameOf(two.id);
  EXPECT_TRUE(two.page->WaitFor(volume + "===0", seconds(20))) << box_->Log();
  EXPECT_TRUE(one.page->WaitFor(volume + "===0", seconds(20)));
  EXPECT_EQ(title_two.find("【静音】"), std::string::npos) << title_two;

  // Game 2 active: it plays, game 1 stays muted.
  display_->Xdo("windowactivate --sync " + two.id);
  EXPECT_TRUE(two.page->WaitFor(volume + "===1", seconds(20))) << box_->Log();
  EXPECT_EQ(one.page->Read(volume), 0);
  EXPECT_EQ(display_->NameOf(one.id).find("【静音】"), std::string::npos);
}

// 画质 in the band: 低 chosen by the player's pointer and keys reloads the
// game at low quality, and a game of that id opens at it after a restart.
TEST_F(PacePlayerTest, QualityIsKeptPerGameAcrossARestart) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  Game one = OpenGame(*lobby, 1);
  ASSERT_FALSE(one.id.empty()) << box_->Log();
  const std::string quality =
      "(window.RufflePlayer&&RufflePlayer.config&&"
      "RufflePlayer.config.quality)||''";
  EXPECT_EQ(one.page->Read(quality), "");  // automatic: the player's own

  // The band's buttons, right to left: 截图, 刷新, then 画质：自动. Found by
  // the columns of light text in the band.
  display_->Xdo("windowactivate --sync " + one.id);
  const int width = display_->Geometry(one.id)["WIDTH"];
  const Pixels band =
      XProbe(display_->name())
          .Grab(static_cast<uint32_t>(std::stoul(one.id)), 0, 4, width, 20);
  ASSERT_FALSE(band.empty());
  std::vector<std::pair<int, int>> runs;  // columns with text, merged
  for (int x = 0; x < band.width; ++x) {
    bool text = false;
    for (int y = 0; y < band.height && !text; ++y) {
      const uint32_t c = band.At(x, y);
      text = ((c >> 16) & 0xff) > 150 && ((c >> 8) & 0xff) > 150;
    }
    if (!text) continue;
    if (!runs.empty() && x - runs.back().second <= 8) {
      runs.back().second = x;
    } else {
      runs.push_back({x, x});
    }
  }
  ASSERT_GE(runs.size(), 3u);
  const auto button = runs[runs.size() - 3];
  display_->Xdo("mousemove --window " + one.id + " --sync " +
                std::to_string((button.first + button.second) / 2) + " 14");
  // Every shown window, titled or not (a menu has no title).
  auto windows = [&] {
    return display_->Xdo("search --onlyvisible --class .");
  };
  const std::string shown = windows();
  display_->Xdo("click 1");
  // The menu pops up with the keyboard: 高, 中, 低, 自动.
  ASSERT_TRUE(PollUntil([&] { return windows() != shown; }, seconds(10)));
  band.Save(PlayerBox::ShotFolder() / "pace-band.png");
  std::string where;
  for (const auto& [from, to] : runs)
    where += std::to_string(from) + "-" + std::to_string(to) + " ";
  display_->Xdo("key Down Down Down Return");
  ASSERT_TRUE(LogSays("[game] game 1 quality low"))
      << "band text at " << where << box_->Log();
  one.page.reset();
  auto again = box_->WaitForRemotePage(
      {"/gameto/1/1", "/gameto/1/2", "/gameto/1/3", "/gameto/1/4"});
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->WaitFor("(" + quality + ")==='low'", seconds(30)));

  // After a restart (the box killed: nothing saved at the end), game 1
  // opens at low quality, game 2 at its own.
  box_->Kill();
  ASSERT_TRUE(box_->Start());
  std::unique_ptr<PlayerPage> lobby2 =
      box_->WaitForPage({"/ui/lobby.html"}, seconds(30));
  if (!lobby2) lobby2 = SignIn();
  ASSERT_NE(lobby2, nullptr) << box_->Log();
  ASSERT_TRUE(
      lobby2->WaitFor("!!document.querySelector('.game .btn-primary')"));
  // (The box may have brought game 1's window back already.)
  Game back = OpenGame(*lobby2, 1, false);
  ASSERT_NE(back.page, nullptr) << box_->Log();
  EXPECT_EQ(back.page->Read(quality), "low");
  Game other = OpenGame(*lobby2, 2);
  ASSERT_NE(other.page, nullptr) << box_->Log();
  EXPECT_EQ(other.page->Read(quality), "");
}

// A game page whose own work in each animation frame (80 ms while
// window.heavy) keeps its movie (the demo game at 30 frames per second)
// below its rate. Its 自动 waits too long to step until the test shortens
// them.
std::string LaggingGamePage(int gid) {
  return "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%}"
         "embed{display:block;width:100%;height:100%}</style></head><body>"
         "<embed src=\"/static/game.swf?gid=" +
         std::to_string(gid) +
         "\" type=\"application/x-shockwave-flash\"><script>"
         "window.vemoAutoQuality={slowMs:600000,roomMs:600000};"
         "window.heavy=false;window.keptState=1;"
         "(function f(){if(window.heavy){var end=performance.now()+80;"
         "while(performance.now()<end){}}requestAnimationFrame(f);})();"
         "</script></body></html>";
}

// 画质：自动 (the default): the game that lags behind its movie's frame rate
// in the active window steps its quality down to 低 without a reload, as its
// player's own right-click menu shows; the same game behind another window
// is left as it is; once its window has room again, it steps back up to 高.
TEST_F(PacePlayerTest, AutoQualityFollowsTheFrameRateOfTheActiveGame) {
  for (const int gid : {1, 2}) {
    for (const int sid : {1, 2, 3}) {
      server_.Override(
          "/gameto/" + std::to_string(gid) + "/" + std::to_string(sid), 200,
          "text/html; charset=utf-8", LaggingGamePage(gid));
    }
  }
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  Game one, two;
  ASSERT_TRUE(OpenTwoGames(*lobby, one, two)) << box_->Log();

  // Game 2 active, game 1 behind it; both lag from now on.
  display_->Xdo("windowactivate --sync " + two.id);
  ASSERT_TRUE(one.page->WaitFor(kPaced, seconds(30))) << box_->Log();
  ASSERT_TRUE(two.page->WaitFor(std::string("!") + kPaced, seconds(30)));
  const std::string lag =
      "window.vemoAutoQuality={slowMs:1000,roomMs:1500};window.heavy=true";
  ASSERT_EQ(one.page->Read(lag), true);
  ASSERT_EQ(two.page->Read(lag), true);

  // The active game steps down to 低; the one behind, drawing a few frames
  // a second on purpose, does not count them as lagging.
  ASSERT_TRUE(LogShows("[pace] quality low for game 2 (")) << box_->Log();
  EXPECT_NE(box_->Log().find("[pace] quality medium for game 2 ("),
            std::string::npos);
  EXPECT_EQ(box_->Log().find("for game 1 ("), std::string::npos) << box_->Log();

  // The player's own menu, opened with the right button, has 低 checked.
  const auto area = display_->ClientRect(two.id);
  ASSERT_TRUE(area.has_value());
  const std::string centre = std::to_string(area->width / 2) + " " +
                             std::to_string(area->height / 2 + 20);
  display_->Xdo("mousemove --window " + two.id + " --sync " + centre);
  display_->Xdo("click 3");
  const std::string checked =
      std::string(kPlayer) +
      ".shadowRoot.querySelector('#context-menu li.checked')";
  ASSERT_TRUE(two.page->WaitFor(
      std::string(kPlayer) +
          ".shadowRoot.querySelector('#context-menu-overlay:not(.hidden)')&&" +
          checked,
      seconds(20)));
  EXPECT_EQ(two.page->Read(checked + ".dataset.text"), "质量：低");
  display_->Xdo("click 1");  // on the menu's overlay: it closes
  EXPECT_TRUE(two.page->WaitFor(
      std::string(kPlayer) +
      ".shadowRoot.querySelector('#context-menu-overlay.hidden')"));

  // Game 1 active, lagging: it steps down too, without a reload.
  display_->Xdo("windowactivate --sync " + one.id);
  ASSERT_TRUE(LogShows("[pace] quality low for game 1 (")) << box_->Log();
  EXPECT_EQ(one.page->Read("window.keptState"), 1);

  // Its page's load gone (and the other game's), it has room: back to 高.
  ASSERT_EQ(two.page->Read("window.heavy=false"), false);
  ASSERT_EQ(one.page->Read("window.heavy=false"), false);
  ASSERT_TRUE(LogShows("[pace] quality high for game 1 (")) << box_->Log();
  EXPECT_EQ(one.page->Read("window.keptState"), 1);
  EXPECT_EQ(box_->Log().find("[pace] quality high for game 2 ("),
            std::string::npos);
}

}  // namespace
}  // namespace box::test
