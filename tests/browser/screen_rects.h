// SPDX-License-Identifier: MIT
// Screens the placement and arranging tests set windows out on, and a
// rectangle as text for their tables.
#ifndef BOX_TESTS_BROWSER_SCREEN_RECTS_H_
#define BOX_TESTS_BROWSER_SCREEN_RECTS_H_

#include <QRect>
#include <string>

namespace box {

inline std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
         std::to_string(r.width()) + "x" + std::to_string(r.height());
}

inline const QRect kNetbook(0, 0, 1024, 600);
inline const QRect kLaptop(0, 0, 1366, 768);
inline const QRect kPanelTop(0, 30, 1600, 970);  // a panel along the top

}  // namespace box

#endif  // BOX_TESTS_BROWSER_SCREEN_RECTS_H_
