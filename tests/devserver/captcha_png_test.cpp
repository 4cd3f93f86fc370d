// SPDX-License-Identifier: MIT
// Captcha pictures checked with an independent decoder (zlib): PNG chunks,
// CRCs, header, and pixel data that inflates to the right size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/devserver/captcha_image.h"
#include "tools/devserver/platform_server.h"
#include "tools/devserver/png_writer.h"

namespace box::dev {
namespace {

struct Chunk {
  std::string type;
  std::string data;
  bool crc_ok = false;
};

uint32_t U32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Splits a PNG file into chunks; empty when the signature or a length is bad.
std::vector<Chunk> ReadChunks(const std::string& png) {
  std::vector<Chunk> chunks;
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return {};
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const uint32_t len = U32(png, pos);
    if (pos + 12 + len > png.size()) return {};
    Chunk c;
    c.type = png.substr(pos + 4, 4);
    c.data = png.substr(pos + 8, len);
    const auto* typed = reinterpret_cast<const Bytef*>(png.data() + pos + 4);
    c.crc_ok = crc32(0, typed, 4 + len) == U32(png, pos + 8 + len);
    chunks.push_back(c);
    pos += 12 + len;
  }
  if (pos != png.size()) return {};
  return chunks;
}

// Inflated pixel rows of a PNG, or empty when they do not decode.
std::string Inflate(const std::string& zdata, size_t expected) {
  std::string out(expected + 1, '\0');
  uLongf out_len = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &out_len,
                 reinterpret_cast<const Bytef*>(zdata.data()),
                 static_cast<uLong>(zdata.size())) != Z_OK) {
    return {};
  }
  out.resize(out_len);
  return out;
}

TEST(CaptchaPngTest, CaptchaReplyCarriesAValidPng) {
  PlatformServer server;
  ASSERT_TRUE(server.Start(0));
  httplib::Client client(server.BaseUrl());
  auto res = client.Get("/boxapi/captcha");
  ASSERT_TRUE(res);
  const auto reply = nlohmann::json::parse(res->body);
  const std::string img = reply["img"];
  std::string png(img.size(), '\0');
  size_t png_len = 0;
  ASSERT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()),
                        png.size(), img.data(), img.size(), nullptr, &png_len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  png.resize(png_len);

  const auto chunks = ReadChunks(png);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  for (const auto& c : chunks) EXPECT_TRUE(c.crc_ok) << c.type;

  const std::string& ihdr = chunks[0].data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(U32(ihdr, 0), 120u);
  EXPECT_EQ(U32(ihdr, 4), 40u);
  EXPECT_EQ(ihdr.substr(8),
            std::string("\x08\x02\x00\x00\x00", 5));  // 8-bit RGB

  const size_t stride = 1 + 120 * 3;
  const std::string rows = Inflate(chunks[1].data, stride * 40);
  ASSERT_EQ(rows.size(), stride * 40);
  int dark = 0;
  for (size_t y = 0; y < 40; ++y) {
    EXPECT_EQ(rows[y * stride], 0) << "filter of row " << y;
    for (size_t x = 0; x < 120; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(
          rows.data() + y * stride + 1 + x * 3);
      // Digit ink is at most (89, 79, 149); noise and background are above 450.
      if (p[0] + p[1] + p[2] < 400) ++dark;
    }
  }
  // Four digits of about a hundred font pixels each stand out on the light
  // background.
  EXPECT_GT(dark, 200);
}

// Ink columns of a decoded captcha: for each run of columns holding digit ink,
// its first and last column and its first and last row.
struct InkRun {
  int left, right, top, bottom;
};

std::vector<InkRun> InkRuns(const std::string& png) {
  const auto chunks = ReadChunks(png);
  if (chunks.size() != 3) return {};
  const int w = kCaptchaWidth, h = kCaptchaHeight;
  const size_t stride = 1 + static_cast<size_t>(w) * 3;
  const std::string rows =
      Inflate(chunks[1].data, stride * static_cast<size_t>(h));
  if (rows.size() != stride * static_cast<size_t>(h)) return {};
  auto ink = [&](int x, int y) {
    const auto* p = reinterpret_cast<const unsigned char*>(
        rows.data() + static_cast<size_t>(y) * stride + 1 +
        static_cast<size_t>(x) * 3);
    return p[0] + p[1] + p[2] < 400;
  };
  std::vector<InkRun> runs;
  for (int x = 0; x < w; ++x) {
    int top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
      if (ink(x, y)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (bottom < 0) continue;
    if (!runs.empty() && runs.back().right == x - 1) {
      InkRun& r = runs.back();
      r.right = x;
      r.top = std::min(r.top, top);
      r.bottom = std::max(r.bottom, bottom);
    } else {
      runs.push_back({x, x, top, bottom});
    }
  }
  return runs;
}

TEST(CaptchaPngTest, DigitsAreLargeAndStandApartFromTheNoise) {
  // Over many random pictures: the ink (darker than any noise) falls into one
  // run of columns per digit, never joined by a noise stroke, each digit at
  // least 28 of the 40 rows tall and inside the picture.
  for (int i = 0; i < 60; ++i) {
    const std::string text = i < 10 ? std::string(4, static_cast<char>('0' + i))
                                    : RandomCaptchaText();
    const auto runs = InkRuns(RenderCaptchaPng(text));
    ASSERT_EQ(runs.size(), 4u) << text;
    for (const InkRun& r : runs) {
      EXPECT_GE(r.bottom - r.top + 1, 28) << text;
      EXPECT_GE(r.right - r.left + 1, 12)
          << text;  // "1" is three font pixels wide
      EXPECT_LE(r.right - r.left + 1, 22) << text;
    }
  }
}

TEST(CaptchaPngTest, TheSameTextIsDrawnDifferentlyEachTime) {
  const std::string first = RenderCaptchaPng("4711");
  int same = 0;
  for (int i = 0; i < 5; ++i) same += RenderCaptchaPng("4711") == first;
  EXPECT_EQ(same, 0);
}

TEST(CaptchaPngTest, DifferentTextsGiveDifferentPictures) {
  EXPECT_NE(RenderCaptchaPng("1111"), RenderCaptchaPng("8888"));
  const std::string text = RandomCaptchaText();
  EXPECT_THAT(text, ::testing::MatchesRegex("[0-9][0-9][0-9][0-9]"));
}

TEST(CaptchaPngTest,
     EncoderSplitsLargePicturesIntoStoredBlocksAndRejectsBadSizes) {
  // 200 × 120 RGB rows are more than one 65535-byte stored block.
  std::vector<uint8_t> rgb(200 * 120 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  const auto chunks = ReadChunks(EncodePngRgb(200, 120, rgb));
  ASSERT_EQ(chunks.size(), 3u);
  const std::string rows = Inflate(chunks[1].data, 120 * (1 + 200 * 3));
  ASSERT_EQ(rows.size(), 120u * (1 + 200 * 3));
  EXPECT_EQ(static_cast<uint8_t>(rows[1 + 5]), rgb[5]);

  struct Case {
    int w, h;
    size_t bytes;
  };
  for (const Case& c : {Case{0, 10, 0}, Case{10, -1, 0}, Case{4, 4, 47},
                        Case{5000, 1, 15000}}) {
    EXPECT_EQ(EncodePngRgb(c.w, c.h, std::vector<uint8_t>(c.bytes)), "")
        << c.w << "x" << c.h;
  }
}

TEST(CaptchaPngTest, Crc32MatchesTheReference) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            0xCBF43926u);
}

}  // namespace
}  // namespace box::dev
