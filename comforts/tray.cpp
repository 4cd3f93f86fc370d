// SPDX-License-Identifier: MIT
#include "comforts/tray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWebEngineView>

#include "base/run_log.h"
#include "browser/arrange.h"
#include "browser/browser_page.h"
#include "browser/window_registry.h"
#include "comforts/boss_key.h"
#include "state/alt_store.h"

namespace box {
namespace {

// Set by BoxTray's constructor and cleared by its destructor.
bool g_tray_shown = false;

// Empty until SetTrayOpeners is called; RunTrayEntry checks each opener before calling it.
TrayOpeners& Openers() {
  static TrayOpeners openers;
  return openers;
}

bool IsGameWindow(const FrameWindow* window) {
  // A window already closing is neither listed, counted nor muted.
  return window->role() == WindowRole::kGame && !window->closing();
}

std::vector<BrowserPage*> GamePages() {
  std::vector<BrowserPage*> pages;
  for (FrameWindow* window : WindowRegistry::Get().Snapshot()) {
    if (!IsGameWindow(window)) continue;
    for (auto& [alt, page] : window->browsers()) {
      if (page) pages.push_back(page);
    }
  }
  return pages;
}

bool AllGamesMuted() {
  const std::vector<BrowserPage*> pages = GamePages();
  // With no game pages the answer is false, so the menu's check stays off and a toggle mutes
  // nothing.
  if (pages.empty()) return false;
  for (BrowserPage* page : pages) {
    if (!page->isAudioMuted()) return false;
  }
  return true;
}

TrayEntry Entry(TrayEntry::Action action, std::string text,
                std::string window_key = {}) {
  TrayEntry entry{};
  entry.action = action;
  entry.text = std::move(text);
  entry.window_key = std::move(window_key);
  return entry;
}

}  // namespace

void SetTrayOpeners(TrayOpeners openers) { Openers() = std::move(openers); }

bool TrayIconShown() { return g_tray_shown; }

int OpenGameWindows() {
  int count = 0;
  for (FrameWindow* window : WindowRegistry::Get().Snapshot())
    count += IsGameWindow(window) ? 1 : 0;
  return count;
}

void ToggleMuteAllGames() {
  // Mixed states resolve to muting: a single sounding page among muted ones makes the toggle mute
  // them all.
  const bool mute = !AllGamesMuted();
  for (BrowserPage* page : GamePages()) page->setAudioMuted(mute);
  LogLine(mute ? "[game] all muted" : "[game] all unmuted");
}

std::vector<TrayEntry> TrayMenuEntries() {
  using Action = TrayEntry::Action;
  std::vector<TrayEntry> entries;
  // The first entry is always lobby or sign-in; a tray click with nothing hidden runs it through
  // front().
  if (g_main_session.signed_in) {
    entries.push_back(Entry(Action::kOpenLobby, "打开大厅"));
  } else {
    entries.push_back(Entry(Action::kOpenLogin, "登录"));
  }
  bool first_game = true;
  for (FrameWindow* window : WindowRegistry::Get().Snapshot()) {
    if (!IsGameWindow(window)) continue;
    TrayEntry entry = Entry(Action::kShowGame, window->title(), window->key());
    // Only the first game window gets a separator, which sets the game list apart.
    entry.separator_before = first_game;
    first_game = false;
    entries.push_back(std::move(entry));
  }
  TrayEntry mute = Entry(Action::kMuteAll, "全部静音");
  mute.checkable = true;
  mute.checked = AllGamesMuted();
  mute.separator_before = true;
  // If first_game is still true there is no game window, so mute, tile and cascade appear only
  // while games are open.
  if (!first_game) entries.push_back(std::move(mute));
  if (!first_game) {
    entries.push_back(Entry(Action::kTileGames, "平铺游戏窗口"));
    entries.push_back(Entry(Action::kCascadeGames, "层叠游戏窗口"));
  }
  TrayEntry quit = Entry(Action::kQuit, "退出");
  // Quit is always last, behind its own separator.
  quit.separator_before = true;
  entries.push_back(std::move(quit));
  return entries;
}

void RunTrayEntry(const TrayEntry& entry) {
  using Action = TrayEntry::Action;
  WindowRegistry& registry = WindowRegistry::Get();
  // Every entry except muting first brings back windows hidden by the boss key, so muting from the
  // tray leaves the box hidden.
  if (entry.action != Action::kMuteAll) BossKey::Get().ShowAll();
  switch (entry.action) {
    case Action::kOpenLobby:
      if (Openers().lobby) Openers().lobby();
      break;
    case Action::kOpenLogin:
      if (Openers().login) Openers().login();
      break;
    case Action::kShowGame:
      for (FrameWindow* window : registry.Snapshot()) {
        // Matched by key while still a game window; if the window closed after the menu was built,
        // nothing happens.
        if (window->key() == entry.window_key && IsGameWindow(window)) {
          registry.BringToFront(window);
          break;
        }
      }
      break;
    case Action::kMuteAll:
      ToggleMuteAllGames();
      break;
    case Action::kTileGames:
      TileGameWindows();
      break;
    case Action::kCascadeGames:
      CascadeGameWindows();
      break;
    case Action::kQuit:
      LogLine("[box] quit from the tray");
      registry.CloseAll();
      break;
  }
}

std::unique_ptr<BoxTray> BoxTray::Create() {
  // Without a system tray nothing is made, and the owner in comforts stays empty.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
  return std::unique_ptr<BoxTray>(new BoxTray());
}

BoxTray::BoxTray()
    : menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>(QApplication::windowIcon())) {
  icon_->setToolTip(QApplication::applicationDisplayName());
  icon_->setContextMenu(menu_.get());
  // The entries are rebuilt each time the menu opens, so titles and the mute check follow the
  // current windows.
  connect(menu_.get(), &QMenu::aboutToShow, this, &BoxTray::Rebuild);
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [](QSystemTrayIcon::ActivationReason reason) {
            // Other activations, such as the context-menu click, are left to the menu.
            if (reason != QSystemTrayIcon::Trigger &&
                reason != QSystemTrayIcon::DoubleClick)
              return;
            // A click first undoes the boss key; only when nothing was hidden does it open the
            // lobby or sign-in.
            if (BossKey::Get().ShowAll()) return;
            RunTrayEntry(TrayMenuEntries().front());
          });
  // Also built once before the icon shows, so the menu has content before its first opening.
  Rebuild();
  icon_->show();
  g_tray_shown = true;
  LogLine("[box] tray icon shown");
}

BoxTray::~BoxTray() { g_tray_shown = false; }

void BoxTray::Rebuild() {
  menu_->clear();
  for (const TrayEntry& entry : TrayMenuEntries()) {
    if (entry.separator_before) menu_->addSeparator();
    QAction* action = menu_->addAction(QString::fromStdString(entry.text));
    action->setCheckable(entry.checkable);
    action->setChecked(entry.checked);
    connect(action, &QAction::triggered, this,
            [entry] { RunTrayEntry(entry); });
  }
}

}  // namespace box
