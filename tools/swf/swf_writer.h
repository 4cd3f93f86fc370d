// SPDX-License-Identifier: MIT
// Just enough of the SWF file format to write small movies: tags, shapes made
// of filled outlines, sprites, object placement with clip event actions, and
// an assembler for AVM1 action bytecode. Coordinates are in pixels and are
// written as twips (1/20 pixel). Everything is written uncompressed ("FWS").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace box::swf {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// Bits, most significant first, as SWF's bit-packed records want them.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits);
  void PutSigned(std::int32_t value, int bits) {
    Put(static_cast<std::uint32_t>(value), bits);
  }
  // Pads to a whole byte and returns everything written.
  std::string Finish();

 private:
  std::string out_;
  std::uint8_t acc_ = 0;
  int used_ = 0;
};

// Bits needed to hold `value` as a signed field.
int SignedBits(std::int32_t value);

void PutU8(std::string& out, unsigned v);
void PutU16(std::string& out, unsigned v);
void PutU32(std::string& out, std::uint32_t v);
void PutRgb(std::string& out, Rgb c);
// RECT record, in twips.
std::string RectTwips(std::int32_t xmin, std::int32_t xmax, std::int32_t ymin,
                      std::int32_t ymax);
// MATRIX record: translation by (x, y) pixels, rotated by `degrees`
// clockwise (screen coordinates) and scaled by `scale`.
std::string Matrix(double x, double y, double degrees = 0, double scale = 1);
// A tag: short header when the body is below 63 bytes, else long.
std::string Tag(unsigned code, const std::string& body);

// An outline shape with solid fills (DefineShape, up to 255 fills). Each
// Add… call draws one closed figure in a fill of its own.
class ShapeBuilder {
 public:
  // A circle of radius r centred on (cx, cy), as eight quadratic curves.
  void AddCircle(double cx, double cy, double r, Rgb fill);
  // An axis-aligned rectangle.
  void AddRect(double x, double y, double w, double h, Rgb fill);
  // The DefineShape tag of character `id`.
  std::string Define(unsigned id) const;

 private:
  struct Edge {
    bool curve;
    std::int32_t dx, dy, cdx, cdy;  // twips; for curves (cdx, cdy) is control
  };
  struct Figure {
    std::int32_t x, y;  // start, twips
    std::vector<Edge> edges;
    Rgb fill;
  };
  std::vector<Figure> figures_;
  std::int32_t xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
  bool empty_ = true;
  void Extend(std::int32_t x, std::int32_t y);
};

// AVM1 action bytecode with forward and backward branch labels.
class Avm1 {
 public:
  struct Label {
    int id;
  };
  Label NewLabel();
  void Bind(Label label);

  // Pushes, each as its own Push action.
  Avm1& Push(const std::string& text);
  Avm1& Push(const char* text) { return Push(std::string(text)); }
  Avm1& Push(std::int32_t number);
  Avm1& PushBool(bool value);

  Avm1& Op(std::uint8_t code);  // an action without payload
  Avm1& If(Label target);       // pops; branches when true
  Avm1& Jump(Label target);
  Avm1& GotoFrame(unsigned frame);  // 0-based

  // Shorthands over the stack machine.
  Avm1& GetVar(const std::string& name);  // → value
  Avm1& GetMember(const std::string& object, const std::string& member);
  // object.member = (value left by `value`).
  template <typename F>
  Avm1& SetMember(const std::string& object, const std::string& member,
                  F value) {
    GetVar(object).Push(member);
    value(*this);
    return Op(kSetMember);
  }
  // The bytecode, ending with the end-of-actions byte.
  std::string Finish() const;

  static constexpr std::uint8_t kStop = 0x07, kPlay = 0x06, kAdd2 = 0x47,
                                kSubtract = 0x0B, kMultiply = 0x0C,
                                kDivide = 0x0D, kModulo = 0x3F, kLess2 = 0x48,
                                kGreater = 0x67, kEquals2 = 0x49, kNot = 0x12,
                                kPop = 0x17, kToInteger = 0x18, kRandom = 0x30,
                                kGetVariable = 0x1C, kSetVariable = 0x1D,
                                kGetMember = 0x4E, kSetMember = 0x4F,
                                kCallMethod = 0x52, kCallFunction = 0x3D,
                                kIncrement = 0x50;

 private:
  struct Fixup {
    std::size_t at;     // offset of the SI16 field
    std::size_t after;  // offset just past the action
    int label;
  };
  std::string code_;
  std::vector<long> labels_;  // bound offsets, -1 while unbound
  std::vector<Fixup> fixups_;
  Avm1& Action(std::uint8_t code, const std::string& payload);
};

// PlaceObject2 flags and the clip event bits of its clip actions.
namespace clip_event {
inline constexpr std::uint32_t kLoad = 0x01, kEnterFrame = 0x02,
                               kMouseDown = 0x10, kKeyDown = 0x40,
                               kPress = 0x0400, kRelease = 0x0800;
}

struct Placement {
  unsigned depth = 1;
  unsigned character = 0;  // 0: none (moves what is at the depth)
  bool move = false;       // changes what is already at the depth
  bool has_matrix = false;
  std::string matrix;  // a MATRIX record when has_matrix
  std::string name;    // instance name, empty for none
  // Clip event actions: (event bits, bytecode from Avm1::Finish).
  std::vector<std::pair<std::uint32_t, std::string>> actions;
};
std::string PlaceObject2(const Placement& p);

// Movie header plus tags; `tags` holds everything after the header.
std::string Movie(int version, int width, int height, int fps,
                  unsigned frame_count, const std::string& tags);

// Tag codes used here.
namespace tag {
inline constexpr unsigned kEnd = 0, kShowFrame = 1, kDefineShape = 2,
                          kSetBackgroundColor = 9, kDoAction = 12,
                          kPlaceObject2 = 26, kDefineSprite = 39,
                          kFileAttributes = 69;
}

}  // namespace box::swf
