// SPDX-License-Identifier: MIT
#include "tools/swf/swf_writer.h"

#include <cmath>
#include <cstdlib>

namespace box::swf {
namespace {

// Pixels to twips, rounded to nearest: 12.34 px is 246.8 twips, written as 247.
std::int32_t Twips(double px) {
  return static_cast<std::int32_t>(std::lround(px * 20));
}

// 16.16 fixed point.
std::int32_t Fixed(double v) {
  // Rounds to nearest, so 1.0 gives 65536 and cos 90° (about 6e-17) gives exactly 0, which lets
  // Matrix leave out a rotate part that would be all zero.
  return static_cast<std::int32_t>(std::lround(v * 65536));
}

// Width for a group of signed fields that share one bit count, as the RECT, MATRIX and edge
// records require; starting at 1 lets an all-zero group still be written.
int MaxBits(std::initializer_list<std::int32_t> values) {
  int bits = 1;
  for (std::int32_t v : values) bits = std::max(bits, SignedBits(v));
  return bits;
}

}  // namespace

// Writes the low `bits` bits of value, highest first, and pushes a byte once eight are collected;
// higher bits are dropped, so a negative value sent through PutSigned lands as its two's
// complement in that width, e.g. -3 in 4 bits is 1101.
void BitWriter::Put(std::uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((value >> i) & 1));
    if (++used_ == 8) {
      out_.push_back(static_cast<char>(acc_));
      acc_ = 0;
      used_ = 0;
    }
  }
}

// Zero bits fill out the last byte; out_ is not cleared, and each caller here uses a fresh writer
// for each record.
std::string BitWriter::Finish() {
  if (used_ > 0) Put(0, 8 - used_);
  return out_;
}

// Counts the bits of the magnitude, taking ~value for negatives so that -1 needs only the sign
// bit: 5 (101) needs 4 bits, -4 (~ gives 3, 11) needs 3 as 100, and 0 needs 1.
int SignedBits(std::int32_t value) {
  const std::uint32_t magnitude = value < 0 ? ~static_cast<std::uint32_t>(value)
                                            : static_cast<std::uint32_t>(value);
  int bits = 1;  // the sign
  for (std::uint32_t m = magnitude; m != 0; m >>= 1) ++bits;
  return bits;
}

void PutU8(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xff));
}

// Little-endian throughout: 0x1234 is written as 34 12, and PutU8 keeps only the low 8 bits of
// what it is given.
void PutU16(std::string& out, unsigned v) {
  PutU8(out, v);
  PutU8(out, v >> 8);
}

void PutU32(std::string& out, std::uint32_t v) {
  PutU16(out, v & 0xffff);
  PutU16(out, v >> 16);
}

void PutRgb(std::string& out, Rgb c) {
  PutU8(out, c.r);
  PutU8(out, c.g);
  PutU8(out, c.b);
}

// A 5-bit count, then the four values in that many bits each, padded to a byte; the 640x400 stage
// is 12800 by 8000 twips, 15 bits each, so 5 + 60 = 65 bits take 9 bytes.
std::string RectTwips(std::int32_t xmin, std::int32_t xmax, std::int32_t ymin,
                      std::int32_t ymax) {
  const int n = MaxBits({xmin, xmax, ymin, ymax});
  BitWriter w;
  w.Put(static_cast<std::uint32_t>(n), 5);
  for (std::int32_t v : {xmin, xmax, ymin, ymax}) w.PutSigned(v, n);
  return w.Finish();
}

// Uniform scale and rotation are written as cos·scale in both scale fields and ±sin·scale in the
// skew fields, in 16.16 fixed point; each pair is left out when it matches the identity, so a
// plain translation writes only its translate part.
std::string Matrix(double x, double y, double degrees, double scale) {
  const double rad = degrees * M_PI / 180;
  const std::int32_t cos_s = Fixed(std::cos(rad) * scale);
  const std::int32_t sin_s = Fixed(std::sin(rad) * scale);
  BitWriter w;
  // Scale is written whenever cos·scale is not exactly 1.0; at 90° it goes out as two 1-bit zero
  // fields.
  const bool has_scale = cos_s != 65536;
  w.Put(has_scale, 1);
  if (has_scale) {
    const int n = MaxBits({cos_s});
    w.Put(static_cast<std::uint32_t>(n), 5);
    w.PutSigned(cos_s, n);
    w.PutSigned(cos_s, n);
  }
  const bool has_rotate = sin_s != 0;
  w.Put(has_rotate, 1);
  if (has_rotate) {
    // Both signs are measured because -sin_s can need one bit more than sin_s: 0.5 is 32768 and
    // needs 17 bits, while -32768 needs 16.
    const int n = MaxBits({sin_s, -sin_s});
    w.Put(static_cast<std::uint32_t>(n), 5);
    w.PutSigned(sin_s, n);   // RotateSkew0
    w.PutSigned(-sin_s, n);  // RotateSkew1
  }
  // Translation is always present; (0, 0) writes a 5-bit count of 1 and two 1-bit zeros.
  const std::int32_t tx = Twips(x), ty = Twips(y);
  const int n = MaxBits({tx, ty});
  w.Put(static_cast<std::uint32_t>(n), 5);
  w.PutSigned(tx, n);
  w.PutSigned(ty, n);
  return w.Finish();
}

// The short header packs the code into the top 10 bits and the length into the low 6; 63 there
// means a 32-bit length follows, so a 63-byte body already takes the long form. An empty ShowFrame
// (code 1) is the bytes 40 00.
std::string Tag(unsigned code, const std::string& body) {
  std::string out;
  if (body.size() < 63) {
    PutU16(out, (code << 6) | static_cast<unsigned>(body.size()));
  } else {
    PutU16(out, (code << 6) | 63);
    PutU32(out, static_cast<std::uint32_t>(body.size()));
  }
  return out + body;
}

// The first point sets the bounds outright, so a builder with no figures keeps all-zero bounds.
void ShapeBuilder::Extend(std::int32_t x, std::int32_t y) {
  if (empty_) {
    xmin_ = xmax_ = x;
    ymin_ = ymax_ = y;
    empty_ = false;
    return;
  }
  xmin_ = std::min(xmin_, x);
  xmax_ = std::max(xmax_, x);
  ymin_ = std::min(ymin_, y);
  ymax_ = std::max(ymax_, y);
}

void ShapeBuilder::AddCircle(double cx, double cy, double r, Rgb fill) {
  // Anchors every 45°, controls halfway between at r / cos(22.5°); positions
  // rounded to twips first, so that the figure closes exactly.
  const double control_r = r / std::cos(M_PI / 8);
  auto at = [&](double radius, double angle) {
    return std::pair{Twips(cx + radius * std::cos(angle)),
                     Twips(cy + radius * std::sin(angle))};
  };
  // Starts at angle 0, the point (cx + r, cy); each edge stores its control as a delta from the
  // previous anchor and its end as a delta from the control, the order Define writes them in.
  Figure f{Twips(cx + r), Twips(cy), {}, fill};
  auto [px, py] = std::pair{f.x, f.y};
  for (int k = 0; k < 8; ++k) {
    const auto [qx, qy] = at(control_r, (k + 0.5) * M_PI / 4);
    const auto [ax, ay] = at(r, (k + 1) * M_PI / 4);
    // Using the stored start as the eighth anchor keeps the closing point from depending on cos
    // and sin of 2π rounding back to it.
    const auto [ex, ey] = k == 7 ? std::pair{f.x, f.y} : std::pair{ax, ay};
    f.edges.push_back({true, ex - qx, ey - qy, qx - px, qy - py});
    // Control points count toward the bounds too, so the bounds can reach slightly past the drawn
    // circle.
    Extend(qx, qy);
    Extend(ex, ey);
    px = ex;
    py = ey;
  }
  figures_.push_back(f);
}

// The outline runs right, down, left and up from (x, y); the two opposite corners are enough to
// extend the bounds, also when w or h is negative.
void ShapeBuilder::AddRect(double x, double y, double w, double h, Rgb fill) {
  const std::int32_t x0 = Twips(x), y0 = Twips(y), x1 = Twips(x + w),
                     y1 = Twips(y + h);
  Figure f{x0, y0, {}, fill};
  f.edges = {{false, x1 - x0, 0, 0, 0},
             {false, 0, y1 - y0, 0, 0},
             {false, x0 - x1, 0, 0, 0},
             {false, 0, y0 - y1, 0, 0}};
  Extend(x0, y0);
  Extend(x1, y1);
  figures_.push_back(f);
}

// Writes the id, the bounds, a U8 count of solid fill styles and no line styles, then per figure a
// style change that moves to its start with fill 1 set to its own style, followed by its edges.
std::string ShapeBuilder::Define(unsigned id) const {
  std::string body;
  PutU16(body, id);
  body += RectTwips(xmin_, xmax_, ymin_, ymax_);
  PutU8(body, static_cast<unsigned>(figures_.size()));
  for (const Figure& f : figures_) {
    PutU8(body, 0x00);  // solid fill
    PutRgb(body, f.fill);
  }
  PutU8(body, 0);  // no line styles
  // Fill indexes run from 1 to count, with 0 meaning none, so the width grows until 2^bits exceeds
  // count: 1 figure takes 1 bit, 2 or 3 take 2, 4 takes 3.
  int fill_bits = 1;
  while ((1u << fill_bits) <= figures_.size()) ++fill_bits;
  BitWriter w;
  w.Put(static_cast<std::uint32_t>(fill_bits), 4);
  w.Put(0, 4);  // line bits
  for (std::size_t i = 0; i < figures_.size(); ++i) {
    const Figure& f = figures_[i];
    // Style change: move to the start, fill 0 none, fill 1 this figure's.
    w.Put(0, 1);
    w.Put(0b00111, 5);  // no new styles, no line style, fill 1, fill 0, move
    const int n = MaxBits({f.x, f.y});
    w.Put(static_cast<std::uint32_t>(n), 5);
    w.PutSigned(f.x, n);
    w.PutSigned(f.y, n);
    w.Put(0, static_cast<int>(fill_bits));
    w.Put(static_cast<std::uint32_t>(i + 1), fill_bits);
    for (const Edge& e : f.edges) {
      w.Put(1, 1);  // edge
      if (e.curve) {
        // The width is stored as bits minus 2 in 4 bits, so at least 2 bits are written even for
        // tiny deltas.
        const int b = std::max(2, MaxBits({e.cdx, e.cdy, e.dx, e.dy}));
        w.Put(0, 1);
        w.Put(static_cast<std::uint32_t>(b - 2), 4);
        w.PutSigned(e.cdx, b);
        w.PutSigned(e.cdy, b);
        w.PutSigned(e.dx, b);
        w.PutSigned(e.dy, b);
      } else {
        const int b = std::max(2, MaxBits({e.dx, e.dy}));
        w.Put(1, 1);
        w.Put(static_cast<std::uint32_t>(b - 2), 4);
        // Both deltas are always sent, even for AddRect's axis-aligned edges.
        w.Put(1, 1);  // general line
        w.PutSigned(e.dx, b);
        w.PutSigned(e.dy, b);
      }
    }
  }
  // A type bit of 0 with all five style flags 0 ends the shape.
  w.Put(0, 6);  // end of shape
  body += w.Finish();
  return Tag(tag::kDefineShape, body);
}

Avm1::Label Avm1::NewLabel() {
  labels_.push_back(-1);
  return Label{static_cast<int>(labels_.size()) - 1};
}

// Binds to the current end of the code, so bind just before the action to branch to; binding again
// moves the label.
void Avm1::Bind(Label label) {
  labels_[static_cast<std::size_t>(label.id)] = static_cast<long>(code_.size());
}

// Codes from 0x80 up carry a U16 length and the payload; lower codes are a single byte, and any
// payload given with them is dropped.
Avm1& Avm1::Action(std::uint8_t code, const std::string& payload) {
  PutU8(code_, code);
  if (code >= 0x80) {
    PutU16(code_, static_cast<unsigned>(payload.size()));
    code_ += payload;
  }
  return *this;
}

// Push type 0 is a NUL-terminated string, so a NUL inside text ends it there.
Avm1& Avm1::Push(const std::string& text) {
  std::string p;
  PutU8(p, 0);
  p += text;
  p.push_back('\0');
  return Action(0x96, p);
}

// Push type 7 is a 32-bit little-endian integer; PushBool uses type 5 with a single byte.
Avm1& Avm1::Push(std::int32_t number) {
  std::string p;
  PutU8(p, 7);
  PutU32(p, static_cast<std::uint32_t>(number));
  return Action(0x96, p);
}

Avm1& Avm1::PushBool(bool value) {
  std::string p;
  PutU8(p, 5);
  PutU8(p, value ? 1 : 0);
  return Action(0x96, p);
}

Avm1& Avm1::Op(std::uint8_t code) { return Action(code, {}); }

// Writes a zero offset and records where it sits; Finish patches it relative to the end of this
// 5-byte action, where AVM1 branch offsets count from.
Avm1& Avm1::If(Label target) {
  Action(0x9D, std::string(2, '\0'));
  fixups_.push_back({code_.size() - 2, code_.size(), target.id});
  return *this;
}

Avm1& Avm1::Jump(Label target) {
  Action(0x99, std::string(2, '\0'));
  fixups_.push_back({code_.size() - 2, code_.size(), target.id});
  return *this;
}

Avm1& Avm1::GotoFrame(unsigned frame) {
  std::string p;
  PutU16(p, frame);
  return Action(0x81, p);
}

// GetVariable pops the name and pushes its value; GetMember then pops the object and member name
// and pushes the member's value.
Avm1& Avm1::GetVar(const std::string& name) {
  return Push(name).Op(kGetVariable);
}

Avm1& Avm1::GetMember(const std::string& object, const std::string& member) {
  return GetVar(object).Push(member).Op(kGetMember);
}

// Patches a copy, so Finish can be called again after more code is added. A Jump that ends at
// offset 15 with its label bound at 4 gets -11, written as F5 FF.
std::string Avm1::Finish() const {
  std::string out = code_;
  for (const Fixup& f : fixups_) {
    const long to = labels_[static_cast<std::size_t>(f.label)];
    if (to < 0) std::abort();  // a branch to a label never bound
    const auto offset = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(to - static_cast<long>(f.after)));
    out[f.at] = static_cast<char>(offset & 0xff);
    out[f.at + 1] = static_cast<char>(offset >> 8);
  }
  out.push_back('\0');
  return out;
}

// The optional fields follow flags and depth in the format's fixed order (character, matrix, name,
// clip actions), each only when its flag is set.
std::string PlaceObject2(const Placement& p) {
  unsigned flags = 0;
  if (!p.actions.empty()) flags |= 0x80;
  if (!p.name.empty()) flags |= 0x20;
  if (p.has_matrix) flags |= 0x04;
  if (p.character != 0) flags |= 0x02;
  if (p.move) flags |= 0x01;
  std::string body;
  PutU8(body, flags);
  PutU16(body, p.depth);
  if (p.character != 0) PutU16(body, p.character);
  if (p.has_matrix) body += p.matrix;
  if (!p.name.empty()) {
    body += p.name;
    body.push_back('\0');
  }
  if (!p.actions.empty()) {
    // A reserved U16, the union of all handlers' event bits, then per handler its event bits, byte
    // length and bytecode, closed by a zero U32.
    PutU16(body, 0);
    std::uint32_t all = 0;
    for (const auto& [events, _] : p.actions) all |= events;
    PutU32(body, all);
    for (const auto& [events, code] : p.actions) {
      PutU32(body, events);
      PutU32(body, static_cast<std::uint32_t>(code.size()));
      body += code;
    }
    PutU32(body, 0);
  }
  return Tag(tag::kPlaceObject2, body);
}

// Header is "FWS", a version byte and the total file length including those 8 bytes, followed by
// the stage rect, frame rate, frame count and the tags.
std::string Movie(int version, int width, int height, int fps,
                  unsigned frame_count, const std::string& tags) {
  std::string body = RectTwips(0, width * 20, 0, height * 20);
  // The fraction byte comes first and is always 0, so only whole rates are written, and fps keeps
  // only its low 8 bits.
  PutU8(body, 0);  // frame rate, 8.8 fixed point
  PutU8(body, static_cast<unsigned>(fps));
  PutU16(body, frame_count);
  body += tags;
  std::string out = "FWS";
  PutU8(out, static_cast<unsigned>(version));
  PutU32(out, static_cast<std::uint32_t>(8 + body.size()));
  return out + body;
}

}  // namespace box::swf
