// SPDX-License-Identifier: MIT
// The demo game of the dev platform: a spinning target that moves across the
// stage and bounces off its edges, with a three-digit score drawn as seven-
// segment digits in a band at the top. Clicking the target scores a point and
// sends it elsewhere; Space pauses and resumes it; the arrow keys turn it.
// Colours, speed, size and layout follow from the game id.
#pragma once

#include <array>
#include <string>

#include "tools/swf/swf_writer.h"

namespace box::swf {

struct DemoGameLook {
  static constexpr int kWidth = 640, kHeight = 400;  // stage, pixels
  static constexpr int kBand = 56;                   // score band height
  Rgb background, band, dots, target, ring, score;
  int radius = 40;
  int speed_x = 3, speed_y = 2;  // pixels per frame
  int start_x = 320, start_y = 220;
  int score_x = 16;  // left edge of the first digit
};

// Seven-segment digits: where segment s (a…g) of digit `index` lies on the
// stage, as x, y, width and height in pixels.
inline constexpr int kDigitW = 24, kDigitH = 36, kDigitStroke = 5,
                     kDigitGap = 10;
inline constexpr int kDigitTop = 10;
std::array<double, 4> DigitSegment(const DemoGameLook& look, int index,
                                   int segment);
// Which segments (bit 0 = a … bit 6 = g) show the digit d.
int DigitSegments(int d);

DemoGameLook LookForGame(int gid);
std::string DemoGameSwf(int gid);
// For measuring a player's drawing speed: `count` spinning targets in rows
// over the stage, at `fps` frames per second.
std::string ManyTargetsSwf(int count, int fps);

}  // namespace box::swf
