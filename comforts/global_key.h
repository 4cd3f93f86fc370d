// SPDX-License-Identifier: MIT
// A key combination taken for the whole desktop: on X11 a passive grab on
// the root window. Elsewhere (Wayland, no display, a build without xcb)
// nothing can be grabbed and Create says why. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QKeyCombination>

namespace box {

class GlobalKeyGrab {
 public:
  virtual ~GlobalKeyGrab() = default;

  // A grabber for this desktop session, or null with *why_not set (the
  // player's text) when the session allows none.
  static std::unique_ptr<GlobalKeyGrab> Create(std::string* why_not);

  // Grabs key (releasing the one grabbed before) and calls pressed for each
  // press anywhere on the desktop; false with *why_not set when the key
  // cannot be grabbed (held by another program, no key for it).
  virtual bool Grab(QKeyCombination key, std::function<void()> pressed,
                    std::string* why_not) = 0;
  virtual void Ungrab() = 0;
};

}  // namespace box
