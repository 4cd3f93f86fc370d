// SPDX-License-Identifier: MIT
#include "tools/devserver/captcha_image.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/devserver/png_writer.h"

namespace box::dev {
namespace {

// 5 × 7 digits, one byte per row, bit 4 is the leftmost pixel.
constexpr std::array<std::array<std::uint8_t, 7>, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};

// Each font pixel becomes 4 × 4, so a digit is 20 × 28 of the 40 rows.
constexpr int kScale = 4;
constexpr int kGlyphW = 5 * kScale;
constexpr int kGlyphH = 7 * kScale;

int Random(int bound) {  // 0 .. bound-1
  return static_cast<int>(
      randombytes_uniform(static_cast<std::uint32_t>(bound)));
}

struct Canvas {
  std::vector<std::uint8_t> rgb =
      std::vector<std::uint8_t>(kCaptchaWidth * kCaptchaHeight * 3);

  void Put(int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= kCaptchaWidth || y >= kCaptchaHeight) return;
    auto* p = &rgb[(static_cast<std::size_t>(y) * kCaptchaWidth + x) * 3];
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
  }

  // Bresenham line.
  void Line(int x0, int y0, int x1, int y1, int r, int g, int b) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      Put(x0, y0, r, g, b);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
};

}  // namespace

std::string RandomCaptchaText(int digits) {
  std::string text;
  for (int i = 0; i < digits; ++i)
    text.push_back(static_cast<char>('0' + Random(10)));
  return text;
}

std::string RenderCaptchaPng(const std::string& text) {
  Canvas canvas;
  // Light background with a faint vertical gradient.
  for (int y = 0; y < kCaptchaHeight; ++y) {
    for (int x = 0; x < kCaptchaWidth; ++x) {
      canvas.Put(x, y, 236 - y / 4, 240 - y / 5, 248);
    }
  }
  // A few pale noise dots, well lighter than the digits.
  for (int i = 0; i < 40; ++i) {
    canvas.Put(Random(kCaptchaWidth), Random(kCaptchaHeight), 150 + Random(60),
               150 + Random(60), 160 + Random(60));
  }

  // One pale noise line behind the digits, so that it never cuts their strokes.
  canvas.Line(Random(kCaptchaWidth / 4), Random(kCaptchaHeight),
              kCaptchaWidth * 3 / 4 + Random(kCaptchaWidth / 4),
              Random(kCaptchaHeight), 150 + Random(50), 160 + Random(50),
              190 + Random(40));

  // Digits: each in its own slot, moved by at most a pixel sideways and three
  // up or down, slanted by at most a pixel to either side, in a dark colour.
  const int count = static_cast<int>(text.size());
  const int slot = count > 0 ? (kCaptchaWidth - 8) / count : 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') continue;
    const auto& glyph = kDigits[static_cast<std::size_t>(c - '0')];
    const int left = 4 + i * slot + (slot - kGlyphW) / 2 + Random(3) - 1;
    const int top = (kCaptchaHeight - kGlyphH) / 2 + Random(7) - 3;
    const int slant = Random(3) - 1;  // -1, 0 or 1 pixel over the whole height
    const int r = 20 + Random(70), g = 20 + Random(60), b = 60 + Random(90);
    for (int row = 0; row < 7; ++row) {
      const int shift = slant * (3 - row) / 3;
      for (int col = 0; col < 5; ++col) {
        if (!(glyph[static_cast<std::size_t>(row)] & (0x10 >> col))) continue;
        for (int dy = 0; dy < kScale; ++dy) {
          for (int dx = 0; dx < kScale; ++dx) {
            canvas.Put(left + col * kScale + dx + shift,
                       top + row * kScale + dy, r, g, b);
          }
        }
      }
    }
  }
  return EncodePngRgb(kCaptchaWidth, kCaptchaHeight, canvas.rgb);
}

}  // namespace box::dev
