// SPDX-License-Identifier: MIT
// The dev platform's demo game played in a real game window: the bundled
// Flash player draws the movie (read from the view's own pixels), a click on
// the target scores a point, and Space pauses and resumes the target. The
// score is read from the screen by its seven-segment digits.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QVariantList>
#include <QWebEngineView>
#include <optional>
#include <string>

#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "commands/open_windows.h"
#include "tests/commands/commands_env.h"
#include "tests/support/page_input.h"
#include "tools/swf/demo_game.h"

namespace box::test {
namespace {

using swf::DemoGameLook;
using swf::Rgb;

class DemoGameTest : public CommandsTest {};

bool Near(QRgb pixel, Rgb c, int tolerance = 40) {
  return std::abs(qRed(pixel) - c.r) + std::abs(qGreen(pixel) - c.g) +
             std::abs(qBlue(pixel) - c.b) <=
         tolerance;
}

// Where the player shows the stage inside the view: the player element's
// box, with the stage scaled to fit it whole and centred.
struct StageMap {
  QRectF box;
  double scale = 1;
  QPointF origin;
  QPoint ToView(double x, double y) const {
    return QPoint(static_cast<int>(origin.x() + x * scale),
                  static_cast<int>(origin.y() + y * scale));
  }
};

std::optional<StageMap> MapStage(BrowserPage* page) {
  const QVariantList r =
      Eval(page,
           "(function(){var "
           "e=document.querySelector('ruffle-embed,ruffle-object,"
           "ruffle-player');if(!e)return null;var b=e.getBoundingClientRect();"
           "return [b.left*devicePixelRatio,b.top*devicePixelRatio,"
           "b.width*devicePixelRatio,b.height*devicePixelRatio];})()")
          .toList();
  if (r.size() != 4 || r[2].toDouble() < 64 || r[3].toDouble() < 64)
    return std::nullopt;
  StageMap m;
  m.box = QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(),
                 r[3].toDouble());
  m.scale = std::min(m.box.width() / DemoGameLook::kWidth,
                     m.box.height() / DemoGameLook::kHeight);
  m.origin = QPointF(
      m.box.x() + (m.box.width() - DemoGameLook::kWidth * m.scale) / 2,
      m.box.y() + (m.box.height() - DemoGameLook::kHeight * m.scale) / 2);
  return m;
}

// Waits until the page has drawn `frames` more animation frames. The player
// draws the movie (30 frames a second) on them: after six, a target that
// moves has moved.
bool FramesDrawn(BrowserPage* page, int frames) {
  Eval(page, QString("window.__drawn=false;(function next(n){"
                     "requestAnimationFrame(function(){if(n>1)next(n-1);"
                     "else window.__drawn=true;});})(%1);0")
                 .arg(frames));
  return WaitForJs(page, "window.__drawn===true");
}

QImage Grab(BrowserPage* page) {
  return page->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The score shown, or -1 while a digit reads as none.
int ReadScore(const QImage& shot, const StageMap& map,
              const DemoGameLook& look) {
  int score = 0;
  for (int i = 0; i < 3; ++i) {
    int lit = 0;
    for (int s = 0; s < 7; ++s) {
      const auto seg = swf::DigitSegment(look, i, s);
      const QPoint at = map.ToView(seg[0] + seg[2] / 2, seg[1] + seg[3] / 2);
      if (!shot.rect().contains(at)) return -1;
      if (Near(shot.pixel(at), look.score, 90)) lit |= 1 << s;
    }
    int digit = -1;
    for (int d = 0; d <= 9; ++d) {
      if (swf::DigitSegments(d) == lit) digit = d;
    }
    if (digit < 0) return -1;
    score = score * 10 + digit;
  }
  return score;
}

// The centre of the target's coloured pixels inside the stage below the band.
std::optional<QPoint> TargetCentre(const QImage& shot, const StageMap& map,
                                   const DemoGameLook& look) {
  const QPoint top_left = map.ToView(0, DemoGameLook::kBand + 2);
  const QPoint bottom_right =
      map.ToView(DemoGameLook::kWidth, DemoGameLook::kHeight);
  long sx = 0, sy = 0, n = 0;
  for (int y = std::max(0, top_left.y());
       y < std::min(shot.height(), bottom_right.y()); ++y) {
    for (int x = std::max(0, top_left.x());
         x < std::min(shot.width(), bottom_right.x()); ++x) {
      if (Near(shot.pixel(x, y), look.target)) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  if (n < 50) return std::nullopt;
  return QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

TEST_F(DemoGameTest, GameWindowPlaysTheMovingTargetAndAClickScores) {
  const int gid = 2;
  const DemoGameLook look = swf::LookForGame(gid);
  SignInMain("alice");
  OpenGame(nullptr, 0, gid, 1, "仙侠奇缘");
  BrowserPage* page = WaitForPage(WaitForWindow("game:2:1"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitForJs(
      page,
      "!!document.querySelector('ruffle-embed,ruffle-object,ruffle-player')"));

  // The player draws the movie: the target's colour and more, and the score
  // 000 in the band.
  std::optional<StageMap> map;
  QImage shot;
  ASSERT_TRUE(WaitUntil(
      [&] {
        map = MapStage(page);
        if (!map) return false;
        shot = Grab(page);
        return TargetCentre(shot, *map, look) &&
               ReadScore(shot, *map, look) == 0;
      },
      std::chrono::seconds(60)))
      << "no target or score drawn";
  QSet<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 4) {
    for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 4);

  // It moves by itself.
  const QPoint first = *TargetCentre(shot, *map, look);
  ASSERT_TRUE(WaitUntil([&] {
    const auto now = TargetCentre(Grab(page), *map, look);
    return now && (*now - first).manhattanLength() > 6;
  }));

  // A click in the band gives the player the keyboard; Space pauses the
  // target (two grabs a moment apart find it in the same place).
  ClickAt(page, map->ToView(DemoGameLook::kWidth / 2, 4));
  PressKey(page, Qt::Key_Space);
  // Where the target rests: the same place in two grabs six frames apart.
  const auto resting = [&] {
    std::optional<QPoint> at;
    WaitUntil([&] {
      const auto a = TargetCentre(Grab(page), *map, look);
      if (!FramesDrawn(page, 6)) return false;
      const auto b = TargetCentre(Grab(page), *map, look);
      if (a && b && (*a - *b).manhattanLength() <= 1) at = b;
      return at.has_value();
    });
    return at;
  };
  const std::optional<QPoint> still = resting();
  ASSERT_TRUE(still);

  // A click on it scores: the digits read 001.
  ClickAt(page, *still);
  ASSERT_TRUE(WaitUntil([&] { return ReadScore(Grab(page), *map, look) == 1; },
                        std::chrono::seconds(30)))
      << "score read " << ReadScore(Grab(page), *map, look);
  // A click beside it does not. Space after it is the marker: once the
  // target moves on, the click before it has been played.
  const std::optional<QPoint> paused_at = resting();  // sent elsewhere
  ASSERT_TRUE(paused_at);
  ClickAt(page,
          map->ToView(DemoGameLook::kWidth - 4, DemoGameLook::kHeight - 4));
  PressKey(page, Qt::Key_Space);
  // Space again: it moves on.
  EXPECT_TRUE(WaitUntil([&] {
    const auto now = TargetCentre(Grab(page), *map, look);
    return now && (*now - *paused_at).manhattanLength() > 6;
  }));
  EXPECT_EQ(ReadScore(Grab(page), *map, look), 1);
}

}  // namespace
}  // namespace box::test
