// SPDX-License-Identifier: MIT
// The tray icon, where the desktop has a system tray: the box's icon, a
// click brings the box forward (or back from the boss key), and a menu —
// 打开大厅 (登录 when signed out), the open game windows by title, 全部静音,
// 平铺游戏窗口 and 层叠游戏窗口 (with games open), 退出. The menu's content is
// its own model, rebuilt each time it opens. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace box {

struct TrayEntry {
  enum class Action {
    kOpenLobby,
    kOpenLogin,
    kShowGame,
    kMuteAll,
    kQuit,
    kTileGames,
    kCascadeGames
  };
  Action action;
  std::string text;
  std::string window_key;  // kShowGame: the game window's key
  bool checkable = false;
  bool checked = false;
  bool separator_before = false;
};

// What 打开大厅 and 登录 open; the program sets them at start-up.
struct TrayOpeners {
  std::function<void()> lobby;
  std::function<void()> login;
};
void SetTrayOpeners(TrayOpeners openers);

// The menu for the windows open now and the signed-in state.
std::vector<TrayEntry> TrayMenuEntries();
// Does what an entry stands for (a window gone since does nothing).
void RunTrayEntry(const TrayEntry& entry);

// Whether the box's icon is in the system tray now (the desktop has one).
bool TrayIconShown();

// The number of game windows open now.
int OpenGameWindows();
// Mutes every game window, or unmutes them all when all are muted already.
void ToggleMuteAllGames();

class BoxTray : public QObject {
  Q_OBJECT

 public:
  // The tray icon, or null when the desktop has no system tray.
  static std::unique_ptr<BoxTray> Create();
  ~BoxTray() override;

  QMenu* menu() const { return menu_.get(); }

 private:
  BoxTray();
  void Rebuild();

  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace box
