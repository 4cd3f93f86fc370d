// SPDX-License-Identifier: MIT
// A connection of a test's own to an X display, for what xdotool does not
// tell: the pointer's current cursor and the pixels the server shows, of a
// window or of the whole screen. (Xlib's macros stay inside x_probe.cpp.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace box::test {

// Pixels of a window (or of the root window) as the X server shows them.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, row by row
  uint32_t At(int x, int y) const { return rgb[y * width + x]; }
  bool empty() const { return rgb.empty(); }
  // Written as PNG for looking at; false when it could not be.
  bool Save(const std::filesystem::path& png) const;
};

class XProbe {
 public:
  explicit XProbe(const std::string& display);  // ":N"
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  // The pointer's cursor as it is drawn (size, hot spot and pixels), as
  // text to compare; empty when it cannot be read.
  std::string Cursor();
  // The rectangle of `window` (0: the root window) in its own coordinates;
  // empty when the window is gone or not shown.
  Pixels Grab(uint32_t window, int x, int y, int width, int height);
  // The whole screen as PNG; false when no picture came.
  bool Picture(const std::filesystem::path& png);

 private:
  void* x_;  // the Display
};

}  // namespace box::test
