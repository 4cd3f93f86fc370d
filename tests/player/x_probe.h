// SPDX-License-Identifier: MIT
// A connection of a test's own to an X display, for what xdotool does not
// tell: the pointer's current cursor and a picture of the whole screen.
// (Xlib's macros stay inside x_probe.cpp.)
#pragma once

#include <filesystem>
#include <string>

namespace box::test {

class XProbe {
 public:
  explicit XProbe(const std::string& display);  // ":N"
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  // The pointer's cursor as it is drawn (size, hot spot and pixels), as
  // text to compare; empty when it cannot be read.
  std::string Cursor();
  // The whole screen as PNG; false when no picture came.
  bool Picture(const std::filesystem::path& png);

 private:
  void* x_;  // the Display
};

}  // namespace box::test
