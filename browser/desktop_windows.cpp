// SPDX-License-Identifier: MIT
#include "browser/desktop_windows.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef BOX_HAS_XCB
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <xcb/xcb.h>
#endif

namespace box {

#ifdef BOX_HAS_XCB
namespace {

// Null unless Qt runs on the xcb platform; the connection is Qt's own, so nothing here closes it.
xcb_connection_t* Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Interns with only_if_exists set, so a name no client has interned yet gives XCB_ATOM_NONE rather
// than a new atom; a failed reply gives XCB_ATOM_NONE too.
xcb_atom_t Atom(xcb_connection_t* c, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t atom =
      reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// A property of 32-bit items; empty when it is not there.
std::vector<uint32_t> Property(xcb_connection_t* c, xcb_window_t window,
                               xcb_atom_t property) {
  std::vector<uint32_t> items;
  // An atom that does not exist means the property cannot be on any window.
  if (property == XCB_ATOM_NONE) return items;
  // Reads up to 4096 32-bit units of any type without deleting the property.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 4096),
      nullptr);
  if (reply && reply->format == 32) {
    // The value length is in bytes, so 4 of them make one item; other formats leave the result
    // empty.
    const int count = xcb_get_property_value_length(reply) / 4;
    items.resize(static_cast<size_t>(count));
    std::memcpy(items.data(), xcb_get_property_value(reply),
                items.size() * sizeof(uint32_t));
  }
  free(reply);
  return items;
}

}  // namespace

std::vector<WId> DesktopStackingOrder() {
  xcb_connection_t* c = Connection();
  if (!c) return {};
  // The first screen's root window holds the window manager's client lists.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return {};
  std::vector<WId> order;
  // Each 32-bit id is widened to WId, keeping the bottom-first order of the property.
  for (uint32_t id :
       Property(c, screen->root, Atom(c, "_NET_CLIENT_LIST_STACKING")))
    order.push_back(id);
  return order;
}

std::optional<QPoint> DesktopClientOrigin(const QWindow* window) {
  xcb_connection_t* c = Connection();
  if (!c || !window || !window->handle()) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return std::nullopt;
  // Translating the window's (0, 0) to the root gives its client area's top-left corner in device
  // pixels.
  xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
      c,
      xcb_translate_coordinates(c, static_cast<xcb_window_t>(window->winId()),
                                screen->root, 0, 0),
      nullptr);
  if (!reply) return std::nullopt;
  // Device pixels to Qt's: one scale factor for every screen, as under
  // QT_SCALE_FACTOR.
  const qreal ratio =
      window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1;
  // For example, dst_x 300 at a ratio of 1.5 gives x 200.
  const QPoint origin(qRound(reply->dst_x / ratio),
                      qRound(reply->dst_y / ratio));
  free(reply);
  return origin;
}

std::optional<bool> DesktopMinimized(WId window) {
  xcb_connection_t* c = Connection();
  if (!c || !window) return std::nullopt;
  // WM_STATE: the state (1 normal, 3 iconic), then the icon window.
  const std::vector<uint32_t> state =
      Property(c, static_cast<xcb_window_t>(window), Atom(c, "WM_STATE"));
  // No WM_STATE (the window manager has set none) leaves the answer unknown rather than false.
  if (state.empty()) return std::nullopt;
  constexpr uint32_t kIconicState = 3;
  return state[0] == kIconicState;
}

void DesktopOpenNormal(WId window) {
  xcb_connection_t* c = Connection();
  if (!c) return;
  const auto id = static_cast<xcb_window_t>(window);
  // WM_HINTS: flags, input, initial_state, then six fields kept as they are.
  std::vector<uint32_t> hints = Property(c, id, XCB_ATOM_WM_HINTS);
  // Padding to nine items keeps the writes below in range; a window without WM_HINTS gets an
  // all-zero property with only the state set.
  if (hints.size() < 9) hints.resize(9, 0);
  constexpr uint32_t kStateHint = 2;
  constexpr uint32_t kNormalState = 1;
  // Already asking to open normal: nothing is written.
  if ((hints[0] & kStateHint) && hints[2] == kNormalState) return;
  // The state flag marks initial_state as valid.
  hints[0] |= kStateHint;
  hints[2] = kNormalState;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS,
                      XCB_ATOM_WM_HINTS, 32,
                      static_cast<uint32_t>(hints.size()), hints.data());
  // Flushing sends the change now instead of at Qt's next flush.
  xcb_flush(c);
}

#else

// Without XCB every query is unknown and nothing is changed.
std::vector<WId> DesktopStackingOrder() { return {}; }

std::optional<QPoint> DesktopClientOrigin(const QWindow*) {
  return std::nullopt;
}

std::optional<bool> DesktopMinimized(WId) { return std::nullopt; }

void DesktopOpenNormal(WId) {}

#endif

}  // namespace box
