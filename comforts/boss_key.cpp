// SPDX-License-Identifier: MIT
#include "comforts/boss_key.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "base/json_text.h"
#include "base/reply.h"
#include "base/run_log.h"
#include "browser/desktop_windows.h"
#include "comforts/global_key.h"
#include "state/prefs.h"

namespace box {
namespace {

// The built-in combination; it passes ParseBossKey, so the constructor and Reload can dereference
// its parse without a check.
constexpr char kDefaultBossKey[] = "Ctrl+Alt+Z";

// Keys that are modifiers on their own, plus unknown and zero, so a combination with no ordinary
// key, such as Ctrl+Shift, is refused.
bool IsModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
         key == Qt::Key_Meta || key == Qt::Key_AltGr ||
         key == Qt::Key_unknown || key == 0;
}

// A combination as typed, for comparing with `wanted`: keypad and group
// switches do not count, and where one key is both Alt and Meta (as in the
// X server's default key map) it counts as what the combination asks for.
QKeyCombination Typed(const QKeyEvent* event, QKeyCombination wanted) {
  Qt::KeyboardModifiers mods =
      event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  const Qt::KeyboardModifiers alt_meta = Qt::AltModifier | Qt::MetaModifier;
  // Only when both bits are down and the wanted combination lacks one of them: typed
  // Ctrl+Alt+Meta+Z against wanted Ctrl+Alt+Z has Meta dropped and so matches, while a wanted
  // combination holding both keeps both.
  if ((mods & alt_meta) == alt_meta &&
      (wanted.keyboardModifiers() & alt_meta) != alt_meta)
    mods &= ~(alt_meta & ~wanted.keyboardModifiers());
  return QKeyCombination(mods, static_cast<Qt::Key>(event->key()));
}

}  // namespace

std::optional<QKeyCombination> ParseBossKey(const std::string& text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  const QKeySequence seq = QKeySequence::fromString(
      QString::fromStdString(text), QKeySequence::PortableText);
  // No chord (text Qt cannot parse) or several (such as "Ctrl+A, B") both fail here.
  if (seq.count() != 1) return std::nullopt;
  const QKeyCombination key = seq[0];
  const Qt::KeyboardModifiers mods = key.keyboardModifiers();
  if (IsModifierKey(key.key()) || key.key() >= Qt::Key_unknown)
    return std::nullopt;
  // At least one of Ctrl, Alt or Meta is required: "Shift+Z" and plain "Z" are refused, and
  // "Ctrl+Shift+F5" passes.
  if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return std::nullopt;
  // Any other modifier, such as the keypad one, makes the text unusable.
  if (mods & ~(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
               Qt::ShiftModifier))
    return std::nullopt;
  return key;
}

BossKey& BossKey::Get() {
  static BossKey* boss = new BossKey();  // lives as long as the process
  return *boss;
}

BossKey::BossKey() : key_(*ParseBossKey(kDefaultBossKey)) {}

BossKey::~BossKey() = default;

void BossKey::Install() {
  // Without an application object the call returns before marking itself installed, so it can be
  // tried again later.
  if (installed_ || !qApp) return;
  installed_ = true;
  qApp->installEventFilter(this);
  // When the desktop allows no grab, Create writes the reason into global_note_ and grab_ stays
  // null; Grab then returns at once, so the note is kept for global() and the settings reply.
  grab_ = GlobalKeyGrab::Create(&global_note_);
  Reload();
}

void BossKey::Reload() {
  // An unusable or empty saved key falls back to the default, and the new key is then grabbed in
  // place of the old one.
  key_ =
      ParseBossKey(g_prefs.boss_key).value_or(*ParseBossKey(kDefaultBossKey));
  Grab();
}

void BossKey::SetPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  Grab();
}

bool BossKey::global() const { return grab_ && global_note_.empty(); }

void BossKey::Grab() {
  if (!grab_) return;
  if (paused_) {
    grab_->Ungrab();
    return;
  }
  // Cleared before each attempt, so after a successful grab the note is empty and global() reports
  // true.
  global_note_.clear();
  // When this fails, the key still works inside the box's windows through eventFilter; only the
  // desktop-wide grab is missing.
  if (!grab_->Grab(
          key_, [this] { Toggle(); }, &global_note_)) {
    LogLine("[box] boss key " + BossKeyText(key_) +
            " not grabbed for the desktop: " + global_note_);
  }
}

void BossKey::Toggle() {
  if (hidden_) {
    ShowAll();
  } else {
    HideAll();
  }
}

void BossKey::HideAll() {
  // A second hide would overwrite the saved windows and mute states with ones already hidden.
  if (hidden_) return;
  hidden_ = true;
  windows_.clear();
  pages_.clear();
  // Taken before anything is hidden, since hiding changes the active window; ShowAll gives the
  // keyboard back to it.
  active_ = QApplication::activeWindow();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // The tray icon stays: it is one way back.
    if (!top->isVisible() || !top->isWindow() ||
        top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip ||
        top->inherits("QSystemTrayIconSys"))
      continue;
    // Minimized as the desktop says: the toolkit may not have heard of a
    // minimize just done by the window manager.
    Qt::WindowStates state = top->windowState();
    if (const std::optional<bool> minimized =
            DesktopMinimized(top->internalWinId()))
      state.setFlag(Qt::WindowMinimized, *minimized);
    // normalGeometry keeps a maximized window's restore size; ShowAll applies it only to windows
    // that were neither maximized nor full screen.
    windows_.push_back({top, top->normalGeometry(), state});
    for (QWebEngineView* view : top->findChildren<QWebEngineView*>()) {
      QWebEnginePage* page = view->page();
      if (!page) continue;
      // The earlier mute state is kept, so ShowAll unmutes only the pages that were sounding
      // before.
      pages_.push_back({page, page->isAudioMuted()});
      page->setAudioMuted(true);
    }
    // findChildren does not include the top-level widget itself, so a window that is itself a web
    // view is handled here.
    if (auto* view = qobject_cast<QWebEngineView*>(top); view && view->page()) {
      pages_.push_back({view->page(), view->page()->isAudioMuted()});
      view->page()->setAudioMuted(true);
    }
  }
  // Bottom first, as the desktop stacks them (unknown ones lowest), so that
  // ShowAll can stack them again the same way.
  const std::vector<WId> stack = DesktopStackingOrder();
  auto rank = [&stack](const HiddenWindow& w) {
    const auto it = std::find(stack.begin(), stack.end(),
                              w.widget ? w.widget->internalWinId() : 0);
    return it == stack.end() ? -1 : static_cast<int>(it - stack.begin());
  };
  // Stable, so ties keep Qt's order: with an empty stack every rank is -1 and nothing moves.
  // Example: stack [5, 2, 9] and windows with ids 9, 7, 2 rank 2, -1, 1 and sort to 7, 2, 9.
  std::stable_sort(windows_.begin(), windows_.end(),
                   [&rank](const HiddenWindow& a, const HiddenWindow& b) {
                     return rank(a) < rank(b);
                   });
  for (const HiddenWindow& w : windows_) w.widget->hide();
  LogLine("[box] boss key: " + std::to_string(windows_.size()) +
          " windows hidden");
}

bool BossKey::ShowAll() {
  if (!hidden_) return false;
  hidden_ = false;
  // Bottom first: each shown window goes on top of the ones before it.
  QWidget* top = nullptr;
  for (const HiddenWindow& w : windows_) {
    if (!w.widget) continue;  // closed while hidden
    // The active flag is dropped; the keyboard goes to a single window at the end instead.
    w.widget->setWindowState(w.state & ~Qt::WindowActive);
    if (!(w.state & (Qt::WindowMaximized | Qt::WindowFullScreen)))
      w.widget->setGeometry(w.geometry);
    // Before show, so a window the box once minimized does not come back minimized because of its
    // start-up hint.
    if (!(w.state & Qt::WindowMinimized) && w.widget->internalWinId())
      DesktopOpenNormal(w.widget->internalWinId());
    w.widget->show();
    // Minimized windows are neither raised nor candidates for the keyboard; top ends as the last,
    // and so highest, non-minimized window.
    if (!(w.state & Qt::WindowMinimized)) {
      w.widget->raise();
      top = w.widget;
    }
  }
  for (const MutedPage& p : pages_) {
    if (p.page) p.page->setAudioMuted(p.was_muted);
  }
  // The keyboard goes back where it was, else to the topmost window.
  QWidget* keys = active_ && active_->isVisible() && !active_->isMinimized()
                      ? active_.data()
                      : top;
  // When every restored window is minimized and the old active one is unusable, top is null and
  // nothing is activated.
  if (keys) keys->activateWindow();
  const size_t count = windows_.size();
  windows_.clear();
  pages_.clear();
  LogLine("[box] boss key: " + std::to_string(count) + " windows shown");
  return true;
}

std::string BossKeyText(QKeyCombination key) {
  return QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
}

std::string BossKeyCommand(const std::string& data) {
  BossKey& boss = BossKey::Get();
  const std::string op = JsonGetString(data, "op", "get");
  if (op == "pause" || op == "resume") {
    boss.SetPaused(op == "pause");
  } else if (op == "set") {
    const std::optional<QKeyCombination> key =
        ParseBossKey(JsonGetString(data, "key", ""));
    // An unusable key is refused before the preferences are touched.
    if (!key) return ErrorReply("老板键需要 Ctrl、Alt 或 Win 加一个按键");
    const std::string old = g_prefs.boss_key;
    g_prefs.boss_key = BossKeyText(*key);
    std::string failure;
    if (!SavePrefs(&failure)) {
      // The old value is put back so memory matches disk, and the running key stays unchanged;
      // Reload runs only after a successful save.
      g_prefs.boss_key = old;
      return SaveFailedReply(failure);
    }
    boss.Reload();
  }
  return JsonText(JsonValue{{"code", 0},
                            {"key", BossKeyText(boss.key())},
                            {"global", boss.global() ? 1 : 0},
                            {"note", boss.global_note()}});
}

bool BossKey::eventFilter(QObject* watched, QEvent* event) {
  // While paused, every key passes through, so the settings page can record even the current
  // combination.
  if (paused_ || (event->type() != QEvent::KeyPress &&
                  event->type() != QEvent::ShortcutOverride))
    return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (Typed(key, key_) != key_) return QObject::eventFilter(watched, event);
  // ShortcutOverride is accepted so no widget shortcut claims the combination first; only the real
  // press toggles, and auto-repeats from a held key are ignored so the windows do not flicker.
  if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) Toggle();
  event->accept();
  return true;
}

}  // namespace box
