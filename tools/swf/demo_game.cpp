// SPDX-License-Identifier: MIT
#include "tools/swf/demo_game.h"

#include <cstdint>
#include <utility>

namespace box::swf {
namespace {

// Character ids.
constexpr unsigned kOuter = 1, kRing = 2, kInner = 3, kSpoke = 4,
                   kBandShape = 5, kDots = 6, kDigitShape0 = 20,
                   kDigitSprite = 30, kTarget = 31;
// The spoke's angle advances by 180 / 12 = 15 per frame. The spoke is symmetric about its centre,
// so after a half turn the loop back to frame 0 looks continuous.
constexpr int kSpinFrames = 12;

// Six colours each. LookForGame picks from both with n % 6.
constexpr Rgb kTargets[] = {{231, 76, 60},  {52, 152, 219}, {46, 204, 113},
                            {155, 89, 182}, {230, 126, 34}, {26, 188, 156}};
constexpr Rgb kBackgrounds[] = {{31, 45, 61}, {44, 62, 80}, {34, 49, 63},
                                {40, 48, 68}, {27, 38, 49}, {46, 42, 63}};

// Only depth and character are set; every other Placement field keeps its default.
Placement Place(unsigned depth, unsigned character) {
  Placement p;
  p.depth = depth;
  p.character = character;
  return p;
}

Placement WithMatrix(Placement p, std::string matrix) {
  p.has_matrix = true;
  p.matrix = std::move(matrix);
  return p;
}

std::string ShowFrame() { return Tag(tag::kShowFrame, {}); }
std::string End() { return Tag(tag::kEnd, {}); }

std::string DoAction(const Avm1& code) {
  return Tag(tag::kDoAction, code.Finish());
}

// The sprite body is its id, its frame count, then the nested tags closed by their own End tag.
std::string Sprite(unsigned id, unsigned frames, const std::string& tags) {
  std::string body;
  PutU16(body, id);
  PutU16(body, frames);
  return Tag(tag::kDefineSprite, body + tags + End());
}

// Scales each channel by (100 - percent) / 100 in integer arithmetic. For example, 31 at 45 gives
// 31 * 55 / 100 = 17.
Rgb Darker(Rgb c, int percent) {
  auto f = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(v * (100 - percent) / 100);
  };
  return {f(c.r), f(c.g), f(c.b)};
}

// if (this.<member> <less|greater> limit) this.<velocity> = value
void Bounce(Avm1& a, const char* member, bool below, int limit,
            const char* velocity, const char* speed, bool negate) {
  const auto skip = a.NewLabel();
  a.GetMember("this", member)
      .Push(limit)
      .Op(below ? Avm1::kLess2 : Avm1::kGreater);
  // The comparison is negated, so the jump skips the assignment when the edge has not been
  // crossed.
  a.Op(Avm1::kNot).If(skip);
  // The velocity gets a fixed sign rather than being flipped. For example, with sx 3, passing xmax
  // sets vx to 0 - 3 = -3. A target still beyond the edge on the next frame therefore keeps moving
  // inward instead of reversing again.
  a.SetMember("this", velocity, [&](Avm1& v) {
    if (negate) v.Push(0);
    v.GetMember("this", speed);
    if (negate) v.Op(Avm1::kSubtract);
  });
  a.Bind(skip);
}

// this.method()
void CallOnThis(Avm1& a, const char* method) {
  // Pushes the argument count (none), the object, then the method name, and pops the unused
  // result.
  a.Push(0).GetVar("this").Push(method).Op(Avm1::kCallMethod).Op(Avm1::kPop);
}

// Returns the load handler's code and passes the load event flag and the enter-frame, press and
// key-down code back through the pointers.
std::string TargetEvents(const DemoGameLook& look, std::uint32_t* load,
                         std::string* enter, std::string* press,
                         std::string* key) {
  // These bounds keep the whole disc on the stage and below the score band.
  const int xmin = look.radius, xmax = DemoGameLook::kWidth - look.radius;
  const int ymin = DemoGameLook::kBand + look.radius,
            ymax = DemoGameLook::kHeight - look.radius;

  // sx and sy keep the speed magnitudes that Bounce and the arrow keys reuse. vx and vy are the
  // signed velocities and start positive.
  Avm1 a;
  a.SetMember("this", "sx", [&](Avm1& v) { v.Push(look.speed_x); });
  a.SetMember("this", "sy", [&](Avm1& v) { v.Push(look.speed_y); });
  a.SetMember("this", "vx", [&](Avm1& v) { v.Push(look.speed_x); });
  a.SetMember("this", "vy", [&](Avm1& v) { v.Push(look.speed_y); });
  a.SetMember("this", "score", [&](Avm1& v) { v.Push(0); });
  a.SetMember("this", "paused", [&](Avm1& v) { v.PushBool(false); });
  *load = clip_event::kLoad;

  // Each frame: move unless paused, turning back at the edges.
  Avm1 e;
  const auto done = e.NewLabel();
  e.GetMember("this", "paused").If(done);
  for (const char* axis : {"_x", "_y"}) {
    // The second character of "_x" or "_y" picks the matching velocity.
    const char* velocity = axis[1] == 'x' ? "vx" : "vy";
    e.SetMember("this", axis, [&](Avm1& v) {
      v.GetMember("this", axis).GetMember("this", velocity).Op(Avm1::kAdd2);
    });
  }
  // Bouncing runs after the move, so a position that passes an edge is turned back on the same
  // frame.
  Bounce(e, "_x", true, xmin, "vx", "sx", false);
  Bounce(e, "_x", false, xmax, "vx", "sx", true);
  Bounce(e, "_y", true, ymin, "vy", "sy", false);
  Bounce(e, "_y", false, ymax, "vy", "sy", true);
  e.Bind(done);
  *enter = e.Finish();

  // A click on the target: one point, the digits show the score, and the
  // target jumps to a random place.
  Avm1 p;
  p.SetMember("this", "score", [&](Avm1& v) {
    v.GetMember("this", "score").Op(Avm1::kIncrement);
  });
  for (int i = 0; i < 3; ++i) {
    // Hundreds, tens and units. For example, score 47 gives int(47/100)%10+1 = 1, int(47/10)%10+1
    // = 5 and 47%10+1 = 8, which show 0, 4 and 7, because frame d+1 shows d. A score of 1234 shows
    // 234.
    const int place = i == 0 ? 100 : i == 1 ? 10 : 1;
    // _root.d<i>.gotoAndStop(int(score / place) % 10 + 1)
    p.GetMember("this", "score")
        .Push(place)
        .Op(Avm1::kDivide)
        .Op(Avm1::kToInteger);
    p.Push(10).Op(Avm1::kModulo).Push(1).Op(Avm1::kAdd2);
    p.Push(1).GetMember("_root", "d" + std::to_string(i)).Push("gotoAndStop");
    p.Op(Avm1::kCallMethod).Op(Avm1::kPop);
  }
  // The new position is xmin plus a random offset below xmax - xmin, so the target lands inside
  // the bounce bounds.
  p.SetMember("this", "_x", [&](Avm1& v) {
    v.Push(xmax - xmin).Op(Avm1::kRandom).Push(xmin).Op(Avm1::kAdd2);
  });
  p.SetMember("this", "_y", [&](Avm1& v) {
    v.Push(ymax - ymin).Op(Avm1::kRandom).Push(ymin).Op(Avm1::kAdd2);
  });
  *press = p.Finish();

  // Keys: Space pauses and resumes (the spin too); arrows turn the target.
  Avm1 k;
  // The key code is read once and kept in this.key for every test that follows.
  k.SetMember("this", "key", [&](Avm1& v) {
    v.Push(0).GetVar("Key").Push("getCode").Op(Avm1::kCallMethod);
  });
  {
    const auto next = k.NewLabel(), resume = k.NewLabel();
    // 32 is the code of Space. Any other key jumps to the arrow tests.
    k.GetMember("this", "key")
        .Push(32)
        .Op(Avm1::kEquals2)
        .Op(Avm1::kNot)
        .If(next);
    k.SetMember("this", "paused",
                [&](Avm1& v) { v.GetMember("this", "paused").Op(Avm1::kNot); });
    // After the toggle, a target that is no longer paused jumps to play. Otherwise stop freezes
    // the spin timeline.
    k.GetMember("this", "paused").Op(Avm1::kNot).If(resume);
    CallOnThis(k, "stop");
    k.Jump(next);
    k.Bind(resume);
    CallOnThis(k, "play");
    k.Bind(next);
  }
  // 37 and 39 are left and right, 38 and 40 are up and down. Each sets the velocity to minus or
  // plus the kept speed.
  const struct {
    int code;
    const char* velocity;
    const char* speed;
    bool negate;
  } arrows[] = {{37, "vx", "sx", true},
                {39, "vx", "sx", false},
                {38, "vy", "sy", true},
                {40, "vy", "sy", false}};
  for (const auto& arrow : arrows) {
    const auto next = k.NewLabel();
    k.GetMember("this", "key")
        .Push(arrow.code)
        .Op(Avm1::kEquals2)
        .Op(Avm1::kNot)
        .If(next);
    k.SetMember("this", arrow.velocity, [&](Avm1& v) {
      if (arrow.negate) v.Push(0);
      v.GetMember("this", arrow.speed);
      if (arrow.negate) v.Op(Avm1::kSubtract);
    });
    k.Bind(next);
  }
  *key = k.Finish();
  return a.Finish();
}

// The target: three discs and a spoke that turns over twelve frames, as
// sprite kTarget.
std::string TargetTags(const DemoGameLook& look) {
  const double r = look.radius;
  std::string tags;
  ShapeBuilder outer, ring, inner, spoke;
  outer.AddCircle(0, 0, r, look.target);
  ring.AddCircle(0, 0, r * 0.66, look.ring);
  inner.AddCircle(0, 0, r * 0.36, look.target);
  spoke.AddRect(-r * 0.8, -2.5, r * 1.6, 5, look.band);
  tags += outer.Define(kOuter) + ring.Define(kRing) + inner.Define(kInner) +
          spoke.Define(kSpoke);
  std::string spin;
  for (int f = 0; f < kSpinFrames; ++f) {
    // The three discs are placed once, on frame 0, and stay for every frame.
    if (f == 0) {
      unsigned depth = 1;
      for (unsigned id : {kOuter, kRing, kInner}) {
        spin += PlaceObject2(Place(depth++, id));
      }
    }
    // Frame 0 places the spoke at depth 4. Later frames give no character and set move, so they
    // change the spoke already there. The third Matrix value grows by 15 per frame, up to 165 on
    // frame 11.
    Placement turn = WithMatrix(Place(4, f == 0 ? kSpoke : 0),
                                Matrix(0, 0, f * 180.0 / kSpinFrames));
    turn.move = f != 0;
    spin += PlaceObject2(turn);
    spin += ShowFrame();
  }
  tags += Sprite(kTarget, kSpinFrames, spin);

  return tags;
}

}  // namespace

// Returns a bitmask of lit segments. For example, 7 gives 0x07, so segments a, b and c are lit.
// Any value outside 0 to 9 gives 0, a blank digit.
int DigitSegments(int d) {
  // Bits a b c d e f g from bit 0.
  static constexpr int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                        0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  return d >= 0 && d <= 9 ? kSegments[d] : 0;
}

std::array<double, 4> DigitSegment(const DemoGameLook& look, int index,
                                   int segment) {
  // The vertical bars fill the gaps between the horizontal bars. For example, with h 40 and t 4,
  // half is 20, upper is 14 (y 4 to 18), the middle bar spans 18 to 22, and lower is 14 (y 22 to
  // 36).
  const double t = kDigitStroke, w = kDigitW, h = kDigitH, half = h / 2;
  const double left = look.score_x + index * (kDigitW + kDigitGap),
               top = kDigitTop;
  const double upper = half - t / 2 - t, lower = h - t - half - t / 2;
  const std::array<std::array<double, 4>, 7> local = {{
      {t, 0, w - 2 * t, t},             // a: top
      {w - t, t, t, upper},             // b: upper right
      {w - t, half + t / 2, t, lower},  // c: lower right
      {t, h - t, w - 2 * t, t},         // d: bottom
      {0, half + t / 2, t, lower},      // e: lower left
      {0, t, t, upper},                 // f: upper left
      {t, half - t / 2, w - 2 * t, t},  // g: middle
  }};
  // segment must be 0 to 6; it is not range-checked.
  const auto& s = local[static_cast<std::size_t>(segment)];
  return {left + s[0], top + s[1], s[2], s[3]};
}

DemoGameLook LookForGame(int gid) {
  // Every choice comes from n = |gid|, so a gid and its negation get the same look. For example,
  // gid 7 gives background and target index 1, radius 44, speeds 3 and 2, start x 399 and start y
  // kBand + 231, with the score on the right.
  const unsigned n = static_cast<unsigned>(gid < 0 ? -gid : gid);
  DemoGameLook look;
  look.background = kBackgrounds[n % 6];
  look.band = Darker(look.background, 45);
  // The largest background channel is 80, so adding up to 30 stays below 256.
  look.dots = {static_cast<std::uint8_t>(look.background.r + 24),
               static_cast<std::uint8_t>(look.background.g + 24),
               static_cast<std::uint8_t>(look.background.b + 30)};
  look.target = kTargets[n % 6];
  look.ring = {250, 250, 250};
  look.score = {255, 210, 63};
  look.radius = 32 + static_cast<int>(n % 4) * 4;
  look.speed_x = 2 + static_cast<int>(n % 3);
  look.speed_y = 1 + static_cast<int>((n * 7) % 3);
  look.start_x = 120 + static_cast<int>((n * 97) % 400);
  look.start_y = DemoGameLook::kBand + 60 + static_cast<int>((n * 53) % 200);
  // Odd games keep their score at the right of the band.
  look.score_x =
      n % 2 ? DemoGameLook::kWidth - 16 - 3 * kDigitW - 2 * kDigitGap : 16;
  return look;
}

std::string DemoGameSwf(int gid) {
  const DemoGameLook look = LookForGame(gid);
  std::string tags;
  tags += Tag(tag::kFileAttributes, std::string(4, '\0'));
  {
    std::string rgb;
    PutRgb(rgb, look.background);
    tags += Tag(tag::kSetBackgroundColor, rgb);
  }

  tags += TargetTags(look);

  // The score band, and a few dots whose places depend on the game.
  ShapeBuilder band, dots;
  band.AddRect(0, 0, DemoGameLook::kWidth, DemoGameLook::kBand, look.band);
  tags += band.Define(kBandShape);
  for (int i = 0; i < 8; ++i) {
    // Uses gid itself, not n, with wrapping unsigned multiplication. Each dot gets x from 20 to
    // 619, y from kBand + 16 to kBand + 335, and radius 3 to 7.
    const unsigned h = static_cast<unsigned>(gid) * 2654435761u +
                       static_cast<unsigned>(i) * 40503u;
    dots.AddCircle(20 + (h % 600), DemoGameLook::kBand + 16 + ((h >> 10) % 320),
                   3 + (h >> 20) % 5, look.dots);
  }
  tags += dots.Define(kDots);

  // Digits: one shape per digit, and a sprite whose frame d+1 shows d.
  for (int d = 0; d < 10; ++d) {
    ShapeBuilder digit;
    const int lit = DigitSegments(d);
    // Segments are drawn as if the digit stood at the origin (score_x 0, kDigitTop subtracted).
    // The placement matrix puts each digit sprite in its place.
    DemoGameLook at_origin = look;
    at_origin.score_x = 0;
    for (int s = 0; s < 7; ++s) {
      if (!(lit & (1 << s))) continue;
      const auto seg = DigitSegment(at_origin, 0, s);
      digit.AddRect(seg[0], seg[1] - kDigitTop, seg[2], seg[3], look.score);
    }
    tags += digit.Define(kDigitShape0 + static_cast<unsigned>(d));
  }
  std::string digit_frames;
  for (int d = 0; d < 10; ++d) {
    // A stop on the first frame keeps the digit sprite from cycling. Only gotoAndStop changes what
    // it shows.
    if (d == 0) {
      Avm1 stop;
      stop.Op(Avm1::kStop);
      digit_frames += DoAction(stop);
    }
    Placement shown = Place(1, kDigitShape0 + static_cast<unsigned>(d));
    // Later frames replace the shape at depth 1 instead of stacking a new one.
    shown.move = d != 0;
    digit_frames += PlaceObject2(shown);
    digit_frames += ShowFrame();
  }
  tags += Sprite(kDigitSprite, 10, digit_frames);

  // The stage.
  tags += PlaceObject2(Place(1, kBandShape));
  tags += PlaceObject2(Place(2, kDots));
  for (int i = 0; i < 3; ++i) {
    Placement digit =
        WithMatrix(Place(3 + static_cast<unsigned>(i), kDigitSprite),
                   Matrix(look.score_x + i * (kDigitW + kDigitGap), kDigitTop));
    // The press handler reaches these sprites as _root.d0 to _root.d2.
    digit.name = "d" + std::to_string(i);
    tags += PlaceObject2(digit);
  }
  std::uint32_t load = 0;
  std::string enter, press, key;
  const std::string init = TargetEvents(look, &load, &enter, &press, &key);
  Placement target =
      WithMatrix(Place(10, kTarget), Matrix(look.start_x, look.start_y));
  target.name = "t";
  // The load, enter-frame, press and key-down code from TargetEvents becomes the target's clip
  // actions.
  target.actions = {{load, init},
                    {clip_event::kEnterFrame, enter},
                    {clip_event::kPress, press},
                    {clip_event::kKeyDown, key}};
  tags += PlaceObject2(target);
  Avm1 root;
  // The root timeline has one frame and stops on it. All motion comes from the target's handlers
  // and its spin sprite.
  root.Op(Avm1::kStop);
  tags += DoAction(root);
  tags += ShowFrame();
  tags += End();
  // The fourth value is the frame rate: 30 here, the caller's fps in ManyTargetsSwf.
  return Movie(8, DemoGameLook::kWidth, DemoGameLook::kHeight, 30, 1, tags);
}

std::string ManyTargetsSwf(int count, int fps) {
  const DemoGameLook look = LookForGame(1);
  std::string tags = Tag(tag::kFileAttributes, std::string(4, '\0'));
  std::string rgb;
  PutRgb(rgb, look.background);
  tags += Tag(tag::kSetBackgroundColor, rgb);
  tags += TargetTags(look);
  // Sixteen columns 40 apart, and rows repeat every 10. For example, i 37 lands at x 220, y 100.
  // Targets from 160 on stack over earlier ones, each at its own depth i + 1.
  const int columns = 16;
  for (int i = 0; i < count; ++i) {
    const double x = 20 + (i % columns) * 40.0;
    const double y = 20 + (i / columns % 10) * 40.0;
    tags +=
        PlaceObject2(WithMatrix(Place(static_cast<unsigned>(i + 1), kTarget),
                                Matrix(x, y, i * 7.0, 0.5)));
  }
  tags += ShowFrame();
  tags += End();
  return Movie(8, DemoGameLook::kWidth, DemoGameLook::kHeight, fps, 1, tags);
}

}  // namespace box::swf
