// SPDX-License-Identifier: MIT
// The geometry of 平铺游戏窗口 and 层叠游戏窗口 on plain rectangles.
#include "browser/arrange.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browser/screen_place.h"
#include "tests/browser/screen_rects.h"

namespace box {
namespace {

// The game area inside a frame.
QSize GameIn(const QRect& frame, const ArrangeItem& item) {
  // Subtracts the item's margins and then its band from the frame size; e.g. an 802x654 frame with
  // the 1,21,1,5 margins and a band of 28 leaves 800x(654-26-28) = 800x600.
  return frame.size().shrunkBy(item.margins) - QSize(0, item.band);
}

// Same aspect as the game, to the pixel that rounding may take.
bool SameAspect(const QSize& shown, const QSize& game) {
  // Cross product of the two sizes, zero when their width-to-height ratios match exactly; both
  // sides are widened to long before multiplying.
  const long cross = static_cast<long>(shown.width()) * game.height() -
                     static_cast<long>(shown.height()) * game.width();
  // The allowance is the game's larger side, about one pixel of rounding on either axis; e.g. game
  // 800x600 shown at 441x330 gives 441*600-330*800 = 600, within 800.
  return std::labs(cross) <= std::max(game.width(), game.height());
}

// Left, top, right, bottom; also the default margins of Same.
const QMargins kOpenbox(1, 21, 1, 5);  // borders openbox drew in the tests
// Its top-left is not at the origin, so the cascade offsets are checked against a shifted corner.
const QRect kRightScreen(1600, 0, 1024, 768);

// A named set of items and the area to arrange them in, shared by the tiling and the cascade
// tests.
struct Layout {
  const char* name;
  std::vector<ArrangeItem> items;
  QRect area;
};

// n identical items.
std::vector<ArrangeItem> Same(int n, QSize game, QMargins margins = kOpenbox,
                              int band = 28) {
  return std::vector<ArrangeItem>(n, ArrangeItem{game, margins, band});
}

// Built once, on the first call.
const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"one demo game on a laptop", Same(1, QSize(800, 600)), kLaptop},
      {"four demo games on a laptop", Same(4, QSize(800, 600)), kLaptop},
      {"five games on a netbook", Same(5, QSize(960, 560)), kNetbook},
      {"mixed sizes under a panel",
       {{QSize(800, 600), kOpenbox, 28},
        {QSize(1000, 600), kOpenbox, 28},
        {QSize(640, 480), QMargins(), 28}},
       kPanelTop},
      {"twelve small games on the second screen", Same(12, QSize(320, 240)),
       kRightScreen},
      {"a very wide game", Same(2, QSize(1600, 300)), kLaptop},
      {"no size known yet", Same(3, QSize()), kLaptop},
  };
  return layouts;
}

// Every layout must give one frame per item, inside the area, showing the game at its own aspect,
// no wider than the game and not empty, with no two frames overlapping.
TEST(ArrangeTest, TiledGamesKeepTheirAspectInsideTheAreaWithoutOverlap) {
  for (const Layout& l : Layouts()) {
    SCOPED_TRACE(l.name);
    const std::vector<QRect> frames = TileFrames(l.items, l.area);
    ASSERT_EQ(frames.size(), l.items.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      // An item with an empty game size is expected to show at the 800x600 aspect.
      const QSize game =
          l.items[i].game.isEmpty() ? QSize(800, 600) : l.items[i].game;
      const QSize shown = GameIn(frames[i], l.items[i]);
      EXPECT_TRUE(l.area.contains(frames[i])) << Text(frames[i]);
      EXPECT_TRUE(SameAspect(shown, game))
          << shown.width() << "x" << shown.height();
      EXPECT_LE(shown.width(), game.width());
      EXPECT_GT(shown.width(), 0);
      // Each pair is checked once.
      for (size_t j = i + 1; j < frames.size(); ++j)
        EXPECT_FALSE(frames[i].intersects(frames[j]))
            << Text(frames[i]) << " / " << Text(frames[j]);
    }
  }
}

// Exact frames, as "x,y wxh" text, for layouts where the best grid is known.
TEST(ArrangeTest, TilingPicksTheGridThatShowsTheGamesLargest) {
  struct Case {
    const char* name;
    std::vector<ArrangeItem> items;
    QRect area;
    std::vector<std::string> frames;
  };
  const std::vector<Case> cases = {
      // Alone: its own size, centred on the screen.
      {"one", Same(1, QSize(800, 600)), kLaptop, {"282,57 802x654"}},
      // Four on a laptop: two by two, each centred in its quarter, the
      // games at 440x330.
      {"four",
       Same(4, QSize(800, 600)),
       kLaptop,
       {"120,0 442x384", "803,0 442x384", "120,384 442x384",
        "803,384 442x384"}},
      // Two wide games: one above the other shows them larger than side by
      // side.
      {"wide",
       Same(2, QSize(1600, 300), QMargins(), 0),
       kLaptop,
       {"0,64 1366x256", "0,448 1366x256"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const QRect& r : TileFrames(c.items, c.area)) got.push_back(Text(r));
    // Comparing whole vectors also checks that the frames come in the items' order.
    EXPECT_EQ(got, c.frames);
  }
}

TEST(ArrangeTest, CascadedGamesStepFromTheCornerAndStayInside) {
  for (const Layout& l : Layouts()) {
    SCOPED_TRACE(l.name);
    const std::vector<QRect> frames = CascadeFrames(l.items, l.area);
    ASSERT_EQ(frames.size(), l.items.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      const QSize game =
          l.items[i].game.isEmpty() ? QSize(800, 600) : l.items[i].game;
      EXPECT_TRUE(l.area.contains(frames[i])) << Text(frames[i]);
      EXPECT_TRUE(SameAspect(GameIn(frames[i], l.items[i]), game));
      // The offset starts over every 10 items, so in the twelve-game layout the 11th and 12th
      // frames sit 0 and 1 step from the corner.
      const int step = static_cast<int>(i % 10) * kCascadeStep;
      EXPECT_EQ(frames[i].topLeft(), l.area.topLeft() + QPoint(step, step))
          << Text(frames[i]);
    }
  }
}

// No items give no frames, and an empty area gives none even with items.
TEST(ArrangeTest, NothingToArrange) {
  EXPECT_TRUE(TileFrames({}, kLaptop).empty());
  EXPECT_TRUE(CascadeFrames({}, kLaptop).empty());
  EXPECT_TRUE(TileFrames(Same(2, QSize(800, 600)), QRect()).empty());
}

}  // namespace
}  // namespace box
