// SPDX-License-Identifier: MIT
#include "browser/screen_place.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/browser/screen_rects.h"

namespace box {
namespace {

// Besides the netbook, the laptop and the screen with a panel along its
// top: a 2560x1440 screen at scale 2.
const QRect kScaled(0, 0, 1280, 720);

TEST(ScreenPlaceTest, FitIntoKeepsWhatFitsAndShrinksOrMovesTheRest) {
  struct Case {
    QRect wanted, area;
    std::string fitted;
  };
  const std::vector<Case> cases = {
      // The lobby centred on a netbook was 1280x760 at (-128,-80).
      {QRect(-128, -80, 1280, 760), kNetbook, "0,0 1024x600"},
      // The forgotten-password window above a laptop screen.
      {QRect(197, -26, 973, 820), kLaptop, "197,0 973x768"},
      {QRect(93, -26, 1180, 820), kLaptop, "93,0 1180x768"},
      // The lobby and the pay window at scale 2.
      {QRect(0, -40, 1280, 760), kScaled, "0,0 1280x720"},
      {QRect(-50, -50, 1180, 820), kScaled, "0,0 1180x720"},
      // A game window with its band, cut at a netbook's bottom.
      {QRect(0, -34, 1026, 691), kNetbook, "0,0 1024x600"},
      // Inside already: left as it is, to the pixel at the edges.
      {QRect(10, 20, 360, 480), kNetbook, "10,20 360x480"},
      {QRect(664, 120, 360, 480), kNetbook, "664,120 360x480"},
      // Reaching past one edge: moved back, size kept.
      {QRect(700, 300, 360, 480), kNetbook, "664,120 360x480"},
      {QRect(-5, 10, 360, 480), kNetbook, "0,10 360x480"},
      // A panel: the window stays below it.
      {QRect(100, 0, 800, 640), kPanelTop, "100,30 800x640"},
      {QRect(100, 10, 1600, 1000), kPanelTop, "0,30 1600x970"},
      // A second screen to the right of the first.
      {QRect(2000, 100, 800, 600), QRect(1600, 0, 1024, 768),
       "1824,100 800x600"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(FitInto(c.wanted, c.area)), c.fitted) << Text(c.wanted);
}

TEST(ScreenPlaceTest, APlaceOffEveryScreenComesBackOntoTheFallback) {
  const QRect left(0, 0, 1600, 1000), right(1600, 0, 1024, 768);
  struct Case {
    QRect wanted;
    std::vector<QRect> areas;
    std::string fitted;
  };
  const std::vector<Case> cases = {
      // Still on the right-hand monitor: stays there.
      {QRect(1700, 50, 800, 600), {left, right}, "1700,50 800x600"},
      // Mostly on the right-hand one: fitted onto it, not the left one.
      {QRect(1500, 50, 800, 600), {left, right}, "1600,50 800x600"},
      // The right-hand monitor unplugged: back onto the fallback.
      {QRect(1700, 50, 800, 600), {left}, "700,50 800x600"},
      {QRect(1700, 50, 800, 600), {}, "700,50 800x600"},
      {QRect(-3000, -3000, 400, 300), {left, right}, "0,0 400x300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(FitOntoScreens(c.wanted, c.areas, QRect(0, 0, 1500, 900))),
              c.fitted)
        << Text(c.wanted);
  }
}

TEST(ScreenPlaceTest, CentredCascadedAndBeside) {
  EXPECT_EQ(Text(CentredIn(QSize(360, 480), kLaptop)), "503,144 360x480");
  EXPECT_EQ(Text(CentredIn(QSize(1280, 760), kNetbook)), "0,0 1024x600");
  EXPECT_EQ(Text(CentredIn(QSize(360, 480), kPanelTop)), "620,275 360x480");

  // Each game window one step past the last; back at the top left corner
  // when the next step would leave the screen; where the window fills the
  // screen, one step on and smaller.
  const QSize game(1026, 691);
  EXPECT_EQ(Text(CascadeAfter(QRect(170, 38, 1026, 691), game, kLaptop)),
            "202,70 1026x691");
  EXPECT_EQ(Text(CascadeAfter(QRect(300, 70, 1026, 691), game, kLaptop)),
            "0,0 1026x691");
  EXPECT_EQ(
      Text(CascadeAfter(QRect(0, 0, 1024, 600), QSize(1026, 663), kNetbook)),
      "32,32 992x568");
  EXPECT_EQ(
      Text(CascadeAfter(QRect(32, 32, 992, 568), QSize(1026, 663), kNetbook)),
      "64,64 960x536");

  // Beside the sign-in window, which stays centred: on the side with room,
  // else narrowed to the wider side's room, never below the minimum.
  const QRect sign_in(503, 144, 360, 480);
  EXPECT_EQ(Text(BesideOf(sign_in, QSize(400, 500), kLaptop, 16, 322)),
            "879,144 400x500");
  EXPECT_EQ(Text(BesideOf(sign_in, QSize(975, 853), kLaptop, 16, 322)),
            "879,0 487x768");
  EXPECT_EQ(Text(BesideOf(QRect(900, 100, 360, 480), QSize(975, 600), kLaptop,
                          16, 322)),
            "0,100 884x600");
  EXPECT_EQ(Text(BesideOf(QRect(332, 60, 360, 480), QSize(975, 853), kNetbook,
                          16, 322)),
            "702,0 322x600");
}

}  // namespace
}  // namespace box
