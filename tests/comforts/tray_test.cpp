// SPDX-License-Identifier: MIT
// The tray menu's model, the lobby's close question and the settings page's
// boss key, with the real pages and game windows against the dev platform
// server; input goes in as a player's clicks and keys.
#include "comforts/tray.h"

#include "comforts/boss_key.h"
#include "state/prefs.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QString>
#include <QWidget>

#include "base/json_text.h"
#include "browser/browser_page.h"
#include "browser/screen_place.h"
#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "state/alt_store.h"
#include "tests/commands/commands_env.h"
#include "tests/support/page_input.h"

namespace box::test {
namespace {

// The tray's openers as the program installs them.
class TrayTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    SetTrayOpeners({.lobby = [] { OpenLobby(0); }, .login = OpenLogin});
  }
};

// "text[/key][ (checked)]" per entry, "|" before a separator.
std::string Describe(const std::vector<TrayEntry>& entries) {
  std::string out;
  for (const TrayEntry& e : entries) {
    if (e.separator_before) out += "| ";
    out += e.text;
    if (!e.window_key.empty()) out += "/" + e.window_key;
    if (e.checkable) out += e.checked ? " [x]" : " [ ]";
    out += " ";
  }
  return out;
}

const TrayEntry& EntryNamed(const std::vector<TrayEntry>& entries,
                            TrayEntry::Action action) {
  for (const TrayEntry& e : entries) {
    if (e.action == action) return e;
  }
  static const TrayEntry none{};
  return none;
}

bool DialogShows(BrowserPage* page, const QString& text) {
  return WaitForJs(page,
                   "(function(){var d=document.querySelector('.modal');"
                   "return !!d&&d.innerText.indexOf(" +
                       QString::fromStdString(JsonQuote(text.toStdString())) +
                       ")>=0})()",
                   30000);
}

bool NoDialog(BrowserPage* page) {
  return WaitForJs(page, "!document.querySelector('.modal')", 30000);
}

// Signed in, the lobby loaded and one game window per gid started from it.
BrowserPage* LobbyWithGames(const std::vector<int>& gids) {
  SignInMain("alice");
  OpenLobby(0);
  BrowserPage* lobby = WaitForPage(WaitForWindow("lobby"), 0);
  if (!lobby ||
      !WaitForJs(lobby, "!!document.querySelector('.game .btn-primary')"))
    return nullptr;
  for (size_t i = 0; i < gids.size(); ++i) {
    if (!ClickOn(lobby,
                 QString(".game[data-gid='%1'] .btn-primary").arg(gids[i])))
      return nullptr;
    if (!WaitUntil([&] {
          return WindowRegistry::Get().CountWithPrefix("game:") ==
                 static_cast<int>(i + 1);
        }))
      return nullptr;
  }
  for (FrameWindow* w : WindowRegistry::Get().Snapshot()) {
    if (w->key().starts_with("game:") && !WaitForPage(w)) return nullptr;
  }
  return lobby;
}

TEST_F(TrayTest, MenuFollowsTheSignInAndTheGames) {
  EXPECT_EQ(Describe(TrayMenuEntries()), "登录 | 退出 ");
  BrowserPage* lobby = LobbyWithGames({1, 2});
  ASSERT_NE(lobby, nullptr);
  std::vector<std::string> keys;
  std::vector<std::string> titles;
  for (FrameWindow* w : WindowRegistry::Get().Snapshot()) {
    if (w->key().starts_with("game:")) {
      keys.push_back(w->key());
      titles.push_back(w->title());
    }
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(Describe(TrayMenuEntries()),
            "打开大厅 | " + titles[0] + "/" + keys[0] + " " + titles[1] + "/" +
                keys[1] + " | 全部静音 [ ] 平铺游戏窗口 层叠游戏窗口 | 退出 ");

  // 全部静音 mutes every game; once all are muted it unmutes them all.
  RunTrayEntry(EntryNamed(TrayMenuEntries(), TrayEntry::Action::kMuteAll));
  for (const std::string& key : keys) {
    FrameWindow* w = WindowRegistry::Get().FindByKey(key);
    ASSERT_TRUE(w && w->browser());
    EXPECT_TRUE(w->browser()->isAudioMuted()) << key;
  }
  EXPECT_FALSE(lobby->isAudioMuted());
  EXPECT_TRUE(
      EntryNamed(TrayMenuEntries(), TrayEntry::Action::kMuteAll).checked);
  WindowRegistry::Get().FindByKey(keys[1])->browser()->setAudioMuted(false);
  EXPECT_FALSE(
      EntryNamed(TrayMenuEntries(), TrayEntry::Action::kMuteAll).checked);
  RunTrayEntry(EntryNamed(TrayMenuEntries(), TrayEntry::Action::kMuteAll));
  RunTrayEntry(EntryNamed(TrayMenuEntries(), TrayEntry::Action::kMuteAll));
  for (const std::string& key : keys)
    EXPECT_FALSE(
        WindowRegistry::Get().FindByKey(key)->browser()->isAudioMuted());

  // A game closed after the menu was built: its entry does nothing.
  const std::vector<TrayEntry> stale = TrayMenuEntries();
  WindowRegistry::Get().CloseByKey(keys[0]);
  ASSERT_TRUE(WaitForNoWindow(keys[0]));
  RunTrayEntry(stale[1]);
  EXPECT_EQ(WindowRegistry::Get().CountWithPrefix("game:"), 1);

  // 打开大厅 brings back a closed lobby; 退出 closes everything.
  WindowRegistry::Get().CloseByKey("lobby");
  ASSERT_TRUE(WaitForNoWindow("lobby"));
  RunTrayEntry(TrayMenuEntries().front());
  ASSERT_NE(WaitForWindow("lobby"), nullptr);
  RunTrayEntry(TrayMenuEntries().back());
  EXPECT_TRUE(
      WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  EXPECT_TRUE(LogHas("[box] quit from the tray"));
}

// 平铺游戏窗口 sets the games out side by side on the lobby's screen, none
// over another; 层叠游戏窗口 one step after the other.
TEST_F(TrayTest, TheMenuTilesAndCascadesTheGames) {
  ASSERT_NE(LobbyWithGames({1, 2}), nullptr);
  std::vector<QWidget*> games;
  for (FrameWindow* w : WindowRegistry::Get().Snapshot()) {
    if (w->key().starts_with("game:")) games.push_back(w->widget());
  }
  ASSERT_EQ(games.size(), 2u);
  const QRect area = games[0]->screen()->availableGeometry();
  RunTrayEntry(EntryNamed(TrayMenuEntries(), TrayEntry::Action::kTileGames));
  EXPECT_TRUE(WaitUntil([&] {
    return area.contains(games[0]->geometry()) &&
           area.contains(games[1]->geometry()) &&
           !games[0]->geometry().intersects(games[1]->geometry());
  })) << games[0]->geometry().x()
      << "," << games[1]->geometry().x();
  RunTrayEntry(EntryNamed(TrayMenuEntries(), TrayEntry::Action::kCascadeGames));
  EXPECT_TRUE(WaitUntil([&] {
    return games[1]->geometry().topLeft() - games[0]->geometry().topLeft() ==
           QPoint(kCascadeStep, kCascadeStep);
  }));
}

TEST_F(TrayTest, SignedOutTheMenuOpensTheSignInWindow) {
  g_main_session = MainSession{};
  RunTrayEntry(TrayMenuEntries().front());
  EXPECT_NE(WaitForWindow("login"), nullptr);
}

TEST_F(TrayTest, ClosingTheLobbyWithGamesAsksWhetherToKeepThem) {
  BrowserPage* lobby = LobbyWithGames({1});
  ASSERT_NE(lobby, nullptr);
  const QString question = "还有 1 个游戏窗口在运行";

  // Escape keeps everything, as does 取消, where the dialog starts.
  ASSERT_TRUE(ClickOn(lobby, ".titlebar [data-win='close']"));
  ASSERT_TRUE(DialogShows(lobby, question));
  EXPECT_TRUE(SaveShot(lobby, "lobby-close-question"));
  EXPECT_EQ(Eval(lobby, "document.activeElement.textContent").toString(),
            "取消");
  PressKey(lobby, Qt::Key_Escape);
  ASSERT_TRUE(NoDialog(lobby));
  ASSERT_TRUE(ClickOn(lobby, ".titlebar [data-win='close']"));
  ASSERT_TRUE(DialogShows(lobby, question));
  PressKey(lobby, Qt::Key_Return);  // on 取消
  ASSERT_TRUE(NoDialog(lobby));
  EXPECT_NE(WindowRegistry::Get().FindByKey("lobby"), nullptr);

  // 保留游戏: the lobby closes, the game plays on.
  ASSERT_TRUE(ClickOn(lobby, ".titlebar [data-win='close']"));
  ASSERT_TRUE(DialogShows(lobby, question));
  ASSERT_TRUE(ClickOn(lobby, ".modal .btn-primary"));
  ASSERT_TRUE(WaitForNoWindow("lobby"));
  EXPECT_EQ(WindowRegistry::Get().CountWithPrefix("game:"), 1);

  // 全部关闭: everything closes and the run ends.
  OpenLobby(0);
  lobby = WaitForPage(WaitForWindow("lobby"), 0);
  ASSERT_NE(lobby, nullptr);
  ASSERT_TRUE(ClickOn(lobby, ".titlebar [data-win='close']"));
  ASSERT_TRUE(DialogShows(lobby, question));
  ASSERT_TRUE(ClickOn(lobby, ".modal .btn-danger"));
  EXPECT_TRUE(
      WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
}

TEST_F(TrayTest, ClosingTheLobbyWithoutGamesAsksNothing) {
  BrowserPage* lobby = LobbyWithGames({});
  ASSERT_NE(lobby, nullptr);
  ASSERT_TRUE(ClickOn(lobby, ".titlebar [data-win='close']"));
  EXPECT_TRUE(WaitForNoWindow("lobby"));
}

TEST_F(TrayTest, SettingsPageRecordsANewBossKey) {
  BossKey::Get().Install();
  SignInMain("alice");
  OpenSettings(nullptr, 0);
  BrowserPage* settings = WaitForPage(WaitForWindow("settings"));
  ASSERT_NE(settings, nullptr);
  const QString button = "document.querySelector('#btn-boss').textContent";
  ASSERT_TRUE(WaitForJs(settings, button + "==='Ctrl+Alt+Z'"));
  // Offscreen there is no desktop-wide grab, and the page says so.
  EXPECT_EQ(Eval(settings, "document.querySelector('#boss-note').textContent")
                .toString(),
            "仅在盒子的窗口处于前台时有效（当前桌面不允许程序使用全局快捷键）");

  // Escape while recording keeps the key.
  ASSERT_TRUE(ClickOn(settings, "#btn-boss"));
  ASSERT_TRUE(WaitForJs(settings, button + "==='请按下组合键…'"));
  PressKey(settings, Qt::Key_Escape);
  ASSERT_TRUE(WaitForJs(settings, button + "==='Ctrl+Alt+Z'"));

  // While recording, the old key is the page's; the new one is kept.
  ASSERT_TRUE(ClickOn(settings, "#btn-boss"));
  ASSERT_TRUE(WaitForJs(settings, button + "==='请按下组合键…'"));
  PressKey(settings, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(BossKey::Get().hidden());
  ASSERT_TRUE(WaitForJs(settings, button + "==='Ctrl+Alt+Z'"));
  ASSERT_TRUE(ClickOn(settings, "#btn-boss"));
  ASSERT_TRUE(WaitForJs(settings, button + "==='请按下组合键…'"));
  PressKey(settings, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(WaitForJs(settings, button + "==='Ctrl+Shift+K'"));
  EXPECT_EQ(g_prefs.boss_key, "Ctrl+Shift+K");
  // A key alone is no boss key: refused, the old one stays.
  ASSERT_TRUE(ClickOn(settings, "#btn-boss"));
  ASSERT_TRUE(WaitForJs(settings, button + "==='请按下组合键…'"));
  PressKey(settings, Qt::Key_Q);
  ASSERT_TRUE(WaitForJs(settings, button + "==='Ctrl+Shift+K'"));
  EXPECT_EQ(g_prefs.boss_key, "Ctrl+Shift+K");

  PressKey(settings, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(BossKey::Get().hidden());
  BossKey::Get().ShowAll();
  g_prefs.boss_key = Prefs{}.boss_key;
  BossKey::Get().Reload();
}

}  // namespace
}  // namespace box::test
