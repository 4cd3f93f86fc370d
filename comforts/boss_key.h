// SPDX-License-Identifier: MIT
// The boss key: one key combination (Ctrl+Alt+Z unless the player chose
// another) hides every window of the box at once and mutes their sound; the
// same combination, the tray icon or starting the box again shows them where
// they were, with the sound as it was. It works while any window of the box
// has the keyboard; on an X11 desktop it is also grabbed for the whole
// desktop. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QWebEnginePage;

namespace box {

class GlobalKeyGrab;

// The combination that `text` ("Ctrl+Alt+Z", portable key-sequence text)
// names, when it is one usable as the boss key: a single key with Ctrl, Alt
// or Meta held (Shift may join them). Nothing otherwise.
std::optional<QKeyCombination> ParseBossKey(const std::string& text);

// The portable text of a combination ("Ctrl+Alt+Z"), as prefs.dat keeps it.
std::string BossKeyText(QKeyCombination key);

// The settings page's "bossKey" call, by its "op": "get" (the default),
// "set" with "key" (checked, saved, then taken), "pause" and "resume" (while
// the page records a combination). Answers the reply text: {"code":0,
// "key":…,"global":0|1,"note":…}, an error reply or a save-failure reply.
std::string BossKeyCommand(const std::string& data);

class BossKey : public QObject {
  Q_OBJECT

 public:
  // The one boss key of the process, made on first use.
  static BossKey& Get();

  // Listens for the key in every window of the box and, where the desktop
  // allows, on the whole desktop. Needs the application object.
  void Install();
  // Takes g_prefs.boss_key (an unusable one falls back to the default).
  void Reload();
  // While paused (the settings page records a new combination) the key does
  // nothing and is not grabbed.
  void SetPaused(bool paused);

  // Hides or shows all windows: whichever is due.
  void Toggle();
  void HideAll();
  // Shows what HideAll hid as it was: where it was, minimized windows
  // minimized, the others stacked in their old order; false when nothing
  // was hidden.
  bool ShowAll();
  bool hidden() const { return hidden_; }

  QKeyCombination key() const { return key_; }
  // Whether the key works on the whole desktop, and why not when it does not.
  bool global() const;
  std::string global_note() const { return global_note_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  BossKey();
  ~BossKey() override;
  void Grab();

  struct HiddenWindow {
    QPointer<QWidget> widget;
    QRect geometry;
    Qt::WindowStates state;
  };
  struct MutedPage {
    QPointer<QWebEnginePage> page;
    bool was_muted;
  };

  QKeyCombination key_;
  bool installed_ = false;
  bool paused_ = false;
  bool hidden_ = false;
  std::vector<HiddenWindow> windows_;
  std::vector<MutedPage> pages_;
  QPointer<QWidget> active_;  // the window that had the keyboard
  std::unique_ptr<GlobalKeyGrab> grab_;
  std::string global_note_;
};

}  // namespace box
