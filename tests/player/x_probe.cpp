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

}  // namespace

XProbe::XProbe(const std::string& display)
    : x_(XOpenDisplay(display.c_str())) {}

XProbe::~XProbe() {
  if (x_) XCloseDisplay(Of(x_));
}

std::string XProbe::Cursor() {
  if (!x_) return "";
  XFixesCursorImage* image = XFixesGetCursorImage(Of(x_));
  if (!image) return "";
  std::string out =
      std::to_string(image->width) + "x" + std::to_string(image->height) + "@" +
      std::to_string(image->xhot) + "," + std::to_string(image->yhot) + ":";
  for (int i = 0; i < image->width * image->height; ++i)
    out += std::to_string(image->pixels[i] & 0xffffffffUL) + ",";
  XFree(image);
  return out;
}

bool XProbe::Picture(const std::filesystem::path& png) {
  if (!x_) return false;
  const Window root = DefaultRootWindow(Of(x_));
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(Of(x_), root, &attributes)) return false;
  XImage* image = XGetImage(Of(x_), root, 0, 0, attributes.width,
                            attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  const QImage picture =
      QImage(reinterpret_cast<const uchar*>(image->data), image->width,
             image->height, image->bytes_per_line, QImage::Format_RGB32)
          .copy();
  XDestroyImage(image);
  std::filesystem::create_directories(png.parent_path());
  return picture.save(QString::fromStdString(png.string()), "PNG");
}

}  // namespace box::test
