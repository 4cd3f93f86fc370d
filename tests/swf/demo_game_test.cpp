// SPDX-License-Identifier: MIT
// The demo game's movies read back with a reader written from the file
// format alone: header, tags (inside sprites too), shape outlines that close,
// placements of defined characters only, and AVM1 bytecode whose every
// action decodes and whose branches land on actions. Also the build-time
// tool that writes the movies as files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tools/swf/demo_game.h"

namespace box::swf {
namespace {

using test::RunShell;

// Bits reads MSB-first bit fields starting at `byte`. It keeps a reference, so `data` must outlive
// it. Past the end it returns 0 and ok() stays false from then on.
class Bits {
 public:
  Bits(const std::string& data, size_t byte) : data_(data), pos_(byte * 8) {}
  bool ok() const { return ok_; }
  std::uint32_t U(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ / 8 >= data_.size()) {
        ok_ = false;
        return 0;
      }
      const auto byte = static_cast<unsigned char>(data_[pos_ / 8]);
      // Each bit is shifted in from the top: byte 0xA0 read with U(3) gives 101, which is 5.
      v = (v << 1) | ((byte >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  std::int32_t S(int n) {
    const std::uint32_t v = U(n);
    // Sign extension: for n=4 the bits 1110 give 14 - 16 = -2. For n=0 the result is 0.
    if (n > 0 && (v >> (n - 1)) & 1)
      return static_cast<std::int32_t>(v) - (1 << n);
    return static_cast<std::int32_t>(v);
  }
  // The position is rounded up to a byte boundary and the byte index is returned: bit 13 becomes
  // 16, and the result is 2.
  size_t Align() { return pos_ = (pos_ + 7) / 8 * 8, pos_ / 8; }

 private:
  const std::string& data_;
  size_t pos_;
  bool ok_ = true;
};

// Little-endian. The caller must make sure at+1 is inside s.
unsigned U16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) |
         static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8;
}
std::uint32_t U32(const std::string& s, size_t at) {
  return U16(s, at) | static_cast<std::uint32_t>(U16(s, at + 2)) << 16;
}

struct Tag {
  unsigned code;
  std::string body;
};

// Tags up to and including End; empty when a length runs past the data or no
// End comes.
std::vector<Tag> ReadTags(const std::string& data, size_t pos) {
  std::vector<Tag> tags;
  while (pos + 2 <= data.size()) {
    // The upper 10 bits are the code and the lower 6 are the length. 63 means the real length
    // follows in 4 bytes, so head 0x0043 is code 1 with length 3.
    const unsigned head = U16(data, pos);
    size_t len = head & 63;
    pos += 2;
    if (len == 63) {
      if (pos + 4 > data.size()) return {};
      len = U32(data, pos);
      pos += 4;
    }
    if (pos + len > data.size()) return {};
    tags.push_back({head >> 6, data.substr(pos, len)});
    pos += len;
    // The code-0 tag must end the data exactly, so a sprite's own tag list must close its body.
    if (tags.back().code == 0)
      return pos == data.size() ? tags : std::vector<Tag>{};
  }
  return {};
}

// Checks one AVM1 action list: it decodes to its end byte exactly, and every
// branch lands on the start of an action. Returns the strings it pushes.
std::vector<std::string> CheckActions(const std::string& code) {
  std::set<size_t> starts, targets;
  std::vector<std::string> pushed;
  size_t i = 0;
  for (;;) {
    EXPECT_LT(i, code.size()) << "no end of actions";
    if (i >= code.size()) return pushed;
    starts.insert(i);
    const auto op = static_cast<unsigned char>(code[i++]);
    // A zero byte ends the list. Lower op values carry no length, and op values from 0x80 up are
    // followed by a 16-bit payload length.
    if (op == 0) break;
    if (op < 0x80) continue;
    EXPECT_LE(i + 2, code.size());
    if (i + 2 > code.size()) return pushed;
    const size_t len = U16(code, i);
    i += 2;
    EXPECT_LE(i + len, code.size());
    if (i + len > code.size()) return pushed;
    const std::string payload = code.substr(i, len);
    i += len;
    // These two ops carry a signed 16-bit offset from the start of the next action: i=10 with
    // offset -5 targets 5.
    if (op == 0x99 || op == 0x9D) {
      EXPECT_EQ(len, 2u);
      targets.insert(
          i + static_cast<size_t>(static_cast<std::int16_t>(U16(payload, 0))));
    } else if (op == 0x96) {
      // Only the first value is checked. Type 0 is a NUL-terminated string, type 7 carries 4
      // bytes, and any other type is taken to carry 1 byte.
      const auto type = static_cast<unsigned char>(payload[0]);
      if (type == 0) {
        EXPECT_EQ(payload.back(), '\0');
        pushed.push_back(payload.substr(1, len - 2));
      } else {
        EXPECT_EQ(len, type == 7 ? 5u : 2u) << "push type " << int(type);
      }
    }
  }
  // After the end byte, nothing may follow.
  EXPECT_EQ(i, code.size());
  for (size_t t : targets)
    EXPECT_TRUE(starts.count(t))
        << "branch into the middle of an action at " << t;
  return pushed;
}

// Walks a DefineShape's records: every figure closes where it started.
// Returns the number of figures.
int CheckShape(const std::string& body) {
  // The body is a 2-byte id, a bounds rectangle (5-bit width, four values), a fill count, fills of
  // 4 bytes each, and a zero line style count. Then come the 4-bit fill and line index widths.
  Bits bits(body, 2);
  const int n = static_cast<int>(bits.U(5));
  for (int i = 0; i < 4; ++i) bits.S(n);
  size_t p = bits.Align();
  const unsigned fills = static_cast<unsigned char>(body.at(p++));
  p += 4 * fills;
  EXPECT_EQ(body.at(p++), '\0');  // no line styles
  Bits r(body, p);
  const int fill_bits = static_cast<int>(r.U(4));
  r.U(4);
  int figures = 0;
  std::int64_t x = 0, y = 0, sx = 0, sy = 0;
  for (;;) {
    if (!r.ok()) break;
    if (r.U(1) == 0) {
      const unsigned flags = r.U(5);
      // A non-edge record with all five flag bits clear ends the shape.
      if (flags == 0) break;
      // Before a move starts a new figure, the previous figure must be back at its start.
      if (figures > 0) {
        EXPECT_TRUE(x == sx && y == sy) << "figure " << figures << " open";
      }
      if (flags & 1) {
        const int m = static_cast<int>(r.U(5));
        // Moves are absolute, so they set both the pen and the figure's start.
        sx = x = r.S(m);
        sy = y = r.S(m);
        ++figures;
      }
      for (unsigned fill : {2u, 4u}) {
        if (flags & fill) {
          EXPECT_LE(r.U(fill_bits), fills);
        }
      }
    } else if (r.U(1) == 1) {
      // A straight edge: its width field is stored minus 2. One flag means both deltas, otherwise
      // the next bit picks y alone or x alone.
      const int m = static_cast<int>(r.U(4)) + 2;
      if (r.U(1)) {
        x += r.S(m);
        y += r.S(m);
      } else if (r.U(1)) {
        y += r.S(m);
      } else {
        x += r.S(m);
      }
    } else {
      // A curve: the control and anchor deltas are both added, which leaves the pen at the curve's
      // end.
      const int m = static_cast<int>(r.U(4)) + 2;
      for (int i = 0; i < 2; ++i) {
        x += r.S(m);
        y += r.S(m);
      }
    }
  }
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(x == sx && y == sy) << "last figure open";
  // The padding to a byte boundary must end the body exactly.
  EXPECT_EQ(r.Align(), body.size());
  return figures;
}

struct Movie {
  // The character ids defined so far, which placements are checked against.
  std::set<unsigned> defined;
  std::set<std::string> names;     // instance names placed
  std::set<std::uint32_t> events;  // clip events with actions
  std::set<std::string> pushed;    // strings any action pushes
  int frames_of_sprites = 0;
};

// Sprite bodies recurse into the same Movie, so their definitions, names, events and pushes count
// as well.
void Walk(const std::vector<Tag>& tags, Movie& m) {
  for (const Tag& t : tags) {
    SCOPED_TRACE("tag " + std::to_string(t.code));
    switch (t.code) {
      case 2:
        EXPECT_GT(CheckShape(t.body), 0);
        m.defined.insert(U16(t.body, 0));
        break;
      // A sprite has an id, a frame count, and its own tags from byte 4. Its frames are the code-1
      // tags in that list.
      case 39: {
        m.defined.insert(U16(t.body, 0));
        const auto inner = ReadTags(t.body, 4);
        ASSERT_FALSE(inner.empty());
        int shown = 0;
        for (const Tag& i : inner) shown += i.code == 1;
        EXPECT_EQ(static_cast<unsigned>(shown), U16(t.body, 2));  // frame count
        m.frames_of_sprites += shown;
        Walk(inner, m);
        break;
      }
      case 12:
        for (auto& s : CheckActions(t.body)) m.pushed.insert(s);
        break;
      case 26: {
        const auto flags = static_cast<unsigned char>(t.body[0]);
        // The flags byte and a 2-byte depth come first, so the fields start at byte 3. Any flagged
        // field not read here leaves p short of the end and fails the final check.
        size_t p = 3;
        if (flags & 0x02) {
          EXPECT_TRUE(m.defined.count(U16(t.body, p)))
              << "placed before defined";
          p += 2;
        }
        if (flags & 0x04) {
          Bits b(t.body, p);
          // The scale and rotate parts are optional, each with a 5-bit width and two values. The
          // translate part is always present.
          for (int part = 0; part < 2; ++part) {
            if (b.U(1)) {
              const int n = static_cast<int>(b.U(5));
              b.S(n);
              b.S(n);
            }
          }
          const int n = static_cast<int>(b.U(5));
          b.S(n);
          b.S(n);
          p = b.Align();
        }
        if (flags & 0x20) {
          const size_t end = t.body.find('\0', p);
          ASSERT_NE(end, std::string::npos);
          m.names.insert(t.body.substr(p, end - p));
          p = end + 1;
        }
        if (flags & 0x80) {
          // Two bytes are skipped, then comes the mask of all events. Each record is a mask, a
          // size and actions, and a zero mask ends the list. The records' masks together must
          // equal the full mask.
          p += 2;
          const std::uint32_t all = U32(t.body, p);
          p += 4;
          std::uint32_t seen = 0;
          for (;;) {
            ASSERT_LE(p + 4, t.body.size());
            const std::uint32_t events = U32(t.body, p);
            p += 4;
            if (events == 0) break;
            const size_t size = U32(t.body, p);
            p += 4;
            ASSERT_LE(p + size, t.body.size());
            for (auto& s : CheckActions(t.body.substr(p, size)))
              m.pushed.insert(s);
            m.events.insert(events);
            seen |= events;
            p += size;
          }
          EXPECT_EQ(seen, all);
        }
        EXPECT_EQ(p, t.body.size());
        break;
      }
      default:
        break;
    }
  }
}

Movie ReadMovie(const std::string& swf) {
  Movie m;
  // The header is the signature, a version byte, and the whole file's length at byte 4. The frame
  // rectangle is in twentieths of a pixel.
  EXPECT_EQ(swf.substr(0, 3), "FWS");
  EXPECT_EQ(U32(swf, 4), swf.size());
  Bits b(swf, 8);
  const int n = static_cast<int>(b.U(5));
  const std::int32_t xmin = b.S(n), xmax = b.S(n), ymin = b.S(n), ymax = b.S(n);
  EXPECT_EQ(xmax - xmin, DemoGameLook::kWidth * 20);
  EXPECT_EQ(ymax - ymin, DemoGameLook::kHeight * 20);
  const size_t p = b.Align();
  // After the rectangle come a 2-byte frame rate and a 2-byte frame count, so the tags start at
  // p+4.
  EXPECT_EQ(U16(swf, p + 2), 1u);  // one frame: the game runs on clip events
  const auto tags = ReadTags(swf, p + 4);
  EXPECT_FALSE(tags.empty()) << "tags do not reach End";
  Walk(tags, m);
  return m;
}

TEST(DemoGameTest, EveryGamesMovieReadsBackWhole) {
  // Ids 0 and 1000000 are included to show that any id still yields a whole movie.
  for (int gid : {0, 1, 2, 3, 4, 5, 6, 7, 1000000}) {
    SCOPED_TRACE(gid);
    const Movie m = ReadMovie(DemoGameSwf(gid));
    EXPECT_THAT(m.names,
                ::testing::UnorderedElementsAre("d0", "d1", "d2", "t"));
    // Load, enter frame, press and key down.
    EXPECT_THAT(m.events, ::testing::UnorderedElementsAre(
                              clip_event::kLoad, clip_event::kEnterFrame,
                              clip_event::kPress, clip_event::kKeyDown));
    EXPECT_EQ(m.frames_of_sprites, 12 + 10);  // the spin and the ten digits
    for (const char* used :
         {"gotoAndStop", "getCode", "Key", "score", "paused", "stop", "play"}) {
      EXPECT_TRUE(m.pushed.count(used)) << used;
    }
  }
}

TEST(DemoGameTest, GamesDifferInColourSpeedAndLayout) {
  std::set<std::string> movies;
  std::set<int> speeds, corners;
  std::set<unsigned> colours;
  for (int gid = 1; gid <= 6; ++gid) {
    movies.insert(DemoGameSwf(gid));
    const DemoGameLook look = LookForGame(gid);
    // The two speeds are packed as one number: speed_x 3 and speed_y 4 give 34.
    speeds.insert(look.speed_x * 10 + look.speed_y);
    corners.insert(look.score_x);
    // The target colour is packed as 0xRRGGBB, so equal colours collapse in the set.
    colours.insert(static_cast<unsigned>(look.target.r) << 16 |
                   look.target.g << 8 | look.target.b);
    // The score's colour is used by nothing else on the stage.
    for (Rgb other :
         {look.background, look.band, look.dots, look.target, look.ring}) {
      // The sum of channel differences must exceed 120, which keeps the score apart from every
      // other colour.
      EXPECT_GT(std::abs(other.r - look.score.r) +
                    std::abs(other.g - look.score.g) +
                    std::abs(other.b - look.score.b),
                120);
    }
  }
  EXPECT_EQ(movies.size(), 6u);
  EXPECT_EQ(colours.size(), 6u);
  EXPECT_GE(speeds.size(), 3u);
  EXPECT_EQ(corners.size(), 2u);
  EXPECT_EQ(DemoGameSwf(3), DemoGameSwf(3));  // the same game, the same file
}

TEST(DemoGameTest, SevenSegmentDigitsAreDistinctAndInsideTheBand) {
  std::set<int> patterns;
  for (int d = 0; d <= 9; ++d) patterns.insert(DigitSegments(d));
  EXPECT_EQ(patterns.size(), 10u);
  // Out-of-range digits have no segments.
  EXPECT_EQ(DigitSegments(-1), 0);
  EXPECT_EQ(DigitSegments(10), 0);
  for (int gid : {1, 2}) {
    const DemoGameLook look = LookForGame(gid);
    for (int i = 0; i < 3; ++i) {
      for (int s = 0; s < 7; ++s) {
        // Each segment is read as x, y, width, height, and must lie inside the stage width and the
        // band height.
        const auto seg = DigitSegment(look, i, s);
        EXPECT_GE(seg[0], 0);
        EXPECT_LE(seg[0] + seg[2], DemoGameLook::kWidth);
        EXPECT_GE(seg[1], 0);
        EXPECT_LE(seg[1] + seg[3], DemoGameLook::kBand);
      }
    }
  }
}

TEST(DemoGameTest, BuildToolWritesTheMoviesAndRefusesBadArguments) {
  // The build wrote the catalogue's games.
  for (int gid = 1; gid <= 4; ++gid) {
    // These files must match the in-process output byte for byte.
    std::ifstream in(std::string(BOX_BINARY_DIR) + "/demo-games/game-" +
                         std::to_string(gid) + ".swf",
                     std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    EXPECT_EQ(data.str(), DemoGameSwf(gid)) << gid;
  }
  test::TempDir dir;
  const std::string tool = BOX_MAKE_DEMO_SWF;
  const std::string out = (dir.path() / "g.swf").string();
  EXPECT_EQ(RunShell("'" + tool + "' 7 '" + out + "'"), 0);
  // None of these argument lists is accepted: none at all, a missing output, a non-number, a
  // negative id, trailing junk, an overflowing id and an empty id. Each must exit 2. The tool runs
  // inside the temporary folder, so any stray x.swf would land there.
  for (const char* args : {"", "1", "abc x.swf", "-1 x.swf", "1x x.swf",
                           "99999999999 x.swf", "'' x.swf"}) {
    EXPECT_EQ(RunShell("cd '" + dir.path().string() + "' && '" + tool + "' " +
                       args + " 2>/dev/null"),
              2)
        << args;
  }
  // An output path whose folders are missing must exit 1.
  EXPECT_EQ(RunShell("'" + tool + "' 1 '" +
                     (dir.path() / "no" / "such" / "g.swf").string() +
                     "' 2>/dev/null"),
            1);
}

}  // namespace
}  // namespace box::swf
