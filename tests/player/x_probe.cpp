// SPDX-License-Identifier: MIT
#include "tests/player/x_probe.h"

#include <QImage>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace box::test {
namespace {

Display* Of(void* x) { return static_cast<Display*>(x); }

// A window that has gone or is not shown is an answer ("no pixels"), not a
// reason to end the test program, as Xlib's own handler would.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool Pixels::Save(const std::filesystem::path& png) const {
  if (empty()) return false;
  std::filesystem::create_directories(png.parent_path());
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // QImage::Format_RGB32 expects the top byte to be 0xff, so it is ORed into each stored
    // 0x00RRGGBB value before setPixel.
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, At(x, y) | 0xff000000u);
  }
  return image.save(QString::fromStdString(png.string()), "PNG");
}

// XOpenDisplay gives null when the display cannot be opened; x_ then stays null and every method
// below returns its empty answer. XSetErrorHandler is process-wide, so the handler also covers any
// other Display the test program opens.
XProbe::XProbe(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
  XSetErrorHandler(IgnoreXError);
}

XProbe::~XProbe() {
  if (x_) XCloseDisplay(Of(x_));
}

// The text is "WxH@xhot,yhot:" followed by each pixel in decimal with a comma after it, so a 2x1
// cursor with its hot spot at 0,0 reads "2x1@0,0:p0,p1,". Two reads compare equal only when size,
// hot spot and every pixel match.
std::string XProbe::Cursor() {
  if (!x_) return "";
  XFixesCursorImage* image = XFixesGetCursorImage(Of(x_));
  if (!image) return "";
  std::string out =
      std::to_string(image->width) + "x" + std::to_string(image->height) + "@" +
      std::to_string(image->xhot) + "," + std::to_string(image->yhot) + ":";
  // XFixes returns each pixel as an unsigned long, which is 64 bits on LP64 systems; the mask
  // keeps the low 32 bits, so the text stays the same whatever the word size.
  for (int i = 0; i < image->width * image->height; ++i)
    out += std::to_string(image->pixels[i] & 0xffffffffUL) + ",";
  // The image is freed only after all its fields have been read into the string.
  XFree(image);
  return out;
}

Pixels XProbe::Grab(uint32_t window, int x, int y, int width, int height) {
  Pixels pixels;
  // Non-positive sizes return empty Pixels without asking the server, because XGetImage takes
  // unsigned sizes.
  if (!x_ || width <= 0 || height <= 0) return pixels;
  const Window from = window != 0 ? window : DefaultRootWindow(Of(x_));
  // If the window is gone or unmapped, or the rectangle falls outside it, the X error goes to
  // IgnoreXError and the null result gives empty Pixels.
  XImage* image = XGetImage(Of(x_), from, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  // Xvfb's 24-bit screen: 32 bits a pixel.
  if (image->bits_per_pixel == 32) {
    // Width and height are set only here, so any other pixel depth leaves Pixels fully empty.
    pixels.width = width;
    pixels.height = height;
    pixels.rgb.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        // Masking to 24 bits drops whatever the server puts in the top byte, which gives the
        // 0x00RRGGBB form that Pixels documents.
        pixels.rgb[static_cast<size_t>(row) * width + col] =
            static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xffffffu;
      }
    }
  }
  XDestroyImage(image);
  return pixels;
}

bool XProbe::Picture(const std::filesystem::path& png) {
  if (!x_) return false;
  XWindowAttributes root;
  if (!XGetWindowAttributes(Of(x_), DefaultRootWindow(Of(x_)), &root))
    return false;
  // The root window's own size captures the whole screen; a failed grab is empty, so Save returns
  // false.
  return Grab(0, 0, 0, root.width, root.height).Save(png);
}

}  // namespace box::test
