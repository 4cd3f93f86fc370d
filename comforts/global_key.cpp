// SPDX-License-Identifier: MIT
#include "comforts/global_key.h"

#include <QGuiApplication>

#ifdef BOX_HAS_XCB
#include <array>
#include <vector>

#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#endif

namespace box {

#ifdef BOX_HAS_XCB
namespace {

// The X keysym of a key that can be grabbed: letters, digits, F1-F24.
uint32_t KeysymOf(Qt::Key key) {
  // Qt's letter, digit and function-key codes each run contiguously, so the offset within a range
  // is added to that range's base: Key_C is Key_A + 2 and gives 0x61 + 2.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x61 + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x30 + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return 0xffbe + (key - Qt::Key_F1);
  // Any other key gives 0, which KeycodeOf turns into keycode 0, and Grab refuses it.
  return 0;
}

uint16_t ModMaskOf(Qt::KeyboardModifiers mods) {
  uint16_t mask = 0;
  if (mods & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
  if (mods & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
  // Alt is sent as Mod1 and Meta as Mod4; incoming events must carry exactly these bits to match.
  if (mods & Qt::AltModifier) mask |= XCB_MOD_MASK_1;
  if (mods & Qt::MetaModifier) mask |= XCB_MOD_MASK_4;
  return mask;
}

// Caps Lock and Num Lock do not change the combination.
constexpr std::array<uint16_t, 4> kLockVariants = {
    0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Only these bits are compared in incoming key events, so lock states are ignored there just as
// kLockVariants covers them when grabbing.
constexpr uint16_t kComboMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

class X11KeyGrab : public GlobalKeyGrab, public QAbstractNativeEventFilter {
 public:
  X11KeyGrab(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root) {
    // From now until destruction, every native event of the application passes through
    // nativeEventFilter.
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~X11KeyGrab() override {
    Ungrab();
    if (QCoreApplication* app = QCoreApplication::instance())
      app->removeNativeEventFilter(this);
  }

  bool Grab(QKeyCombination key, std::function<void()> pressed,
            std::string* why_not) override {
    Ungrab();
    const xcb_keycode_t code = KeycodeOf(KeysymOf(key.key()));
    if (code == 0) {
      *why_not = "该按键不能用作全局快捷键";
      return false;
    }
    const uint16_t mods = ModMaskOf(key.keyboardModifiers());
    for (uint16_t extra : kLockVariants) {
      // A checked request waits for the server's answer, so a combination already grabbed by
      // another client fails here at once; all four lock variants are grabbed, for example
      // Ctrl+Alt+Z with none, Lock, Mod2 and both.
      xcb_generic_error_t* error = xcb_request_check(
          connection_,
          xcb_grab_key_checked(connection_, 0, root_, mods | extra, code,
                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      if (error) {
        free(error);
        // Recorded before Ungrab so that the variants this loop already grabbed are released as
        // well.
        keycode_ = code;
        mods_ = mods;
        Ungrab();
        *why_not = "该组合键已被其他程序占用";
        return false;
      }
    }
    keycode_ = code;
    mods_ = mods;
    // The callback is kept only once all four grabs hold.
    pressed_ = std::move(pressed);
    return true;
  }

  void Ungrab() override {
    // Keycode 0 marks that nothing is grabbed, so a repeated Ungrab does nothing.
    if (keycode_ == 0) return;
    for (uint16_t extra : kLockVariants)
      xcb_ungrab_key(connection_, keycode_, root_, mods_ | extra);
    // The ungrab requests are unchecked, so they are flushed now rather than left waiting in the
    // output buffer.
    xcb_flush(connection_);
    keycode_ = 0;
    pressed_ = nullptr;
  }

  bool nativeEventFilter(const QByteArray& type, void* message,
                         qintptr*) override {
    if (keycode_ == 0 || type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The high bit marks events sent by another client; masking it lets those match too.
    const uint8_t kind = event->response_type & ~0x80;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Ctrl+Alt+Z with Caps Lock on still matches, because the Lock bit lies outside kComboMask.
    if (key->detail != keycode_ || (key->state & kComboMask) != mods_)
      return false;
    if (kind == XCB_KEY_PRESS && pressed_) {
      // The call may ungrab and so clear pressed_: keep it for the call.
      const std::function<void()> pressed = pressed_;
      pressed();
    }
    // Releases of the combination are consumed too, but only a press calls back.
    return true;
  }

 private:
  xcb_keycode_t KeycodeOf(uint32_t keysym) const {
    if (keysym == 0) return 0;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t first = setup->min_keycode;
    // The whole keycode range is fetched in one request; for example, a server range of 8 to 255
    // gives 248 codes, each with keysyms_per_keycode columns.
    const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, count),
        nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    // The first keycode carrying the keysym in any column wins; the outer condition stops the scan
    // after a hit.
    for (int i = 0; i < count && found == 0; ++i) {
      for (int j = 0; j < per; ++j) {
        if (syms[i * per + j] == keysym) {
          found = static_cast<xcb_keycode_t>(first + i);
          break;
        }
      }
    }
    free(reply);
    return found;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_keycode_t keycode_ = 0;
  uint16_t mods_ = 0;
  std::function<void()> pressed_;
};

}  // namespace
#endif

std::unique_ptr<GlobalKeyGrab> GlobalKeyGrab::Create(std::string* why_not) {
#ifdef BOX_HAS_XCB
  // Only on the xcb platform with a live connection and a first screen, whose root window then
  // receives the passive grabs; every other case falls through and sets the reason.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection) {
      const xcb_screen_t* screen =
          xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
      if (screen) return std::make_unique<X11KeyGrab>(connection, screen->root);
    }
  }
#endif
  *why_not = "当前桌面不允许程序使用全局快捷键";
  return nullptr;
}

}  // namespace box
