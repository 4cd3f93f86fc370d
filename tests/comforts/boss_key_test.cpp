// SPDX-License-Identifier: MIT
// The boss key against the real engine: the key sent as Qt input to a
// page's focus proxy hides every window and mutes it, and showing brings
// them back where they were with their sound as it was.
#include "comforts/boss_key.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWebEngineView>

#include "base/json_text.h"
#include "browser/browser_page.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "tests/browser/engine_env.h"
#include "tests/support/engine_support.h"

namespace box::test {
namespace {

constexpr char kPage[] = R"(<!doctype html><html><body><script>
window.keys=[];
addEventListener('keydown',function(e){
  if(/^(Control|Shift|Alt|Meta)$/.test(e.key))return;keys.push((e.ctrlKey?'C-':'')+
  (e.altKey?'A-':'')+(e.shiftKey?'S-':'')+e.key);});
window.probeReady=true;
</script></body></html>)";

QWidget* InputTarget(BrowserPage* page) {
  QWebEngineView* view = page->view();
  return view->focusProxy() ? view->focusProxy() : view;
}

TEST(BossKeyParseTest, OnlySingleCombinationsWithAModifier) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ctrl+Alt+Z", "Ctrl+Alt+Z"},
      {"ctrl+alt+z", "Ctrl+Alt+Z"},
      {"Ctrl+Shift+F5", "Ctrl+Shift+F5"},
      {"Meta+F12", "Meta+F12"},
      {"Alt+1", "Alt+1"},
      {"Z", ""},
      {"F9", ""},
      {"Shift+Z", ""},
      {"Ctrl+Alt", ""},
      {"Ctrl+", ""},
      {"Ctrl+Alt+Z, Ctrl+X", ""},
      {"Ctrl+Nonsense", ""},
      {"", ""},
      {"Ctrl+" + std::string(80, 'Z'), ""},
      {"\xff\xfe", ""},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<QKeyCombination> key = ParseBossKey(text);
    EXPECT_EQ(key ? BossKeyText(*key) : "", expected) << text;
  }
}

class BossKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ResetBox());
    PutUiPage("boss.html", kPage);
    BossKey::Get().Install();
    BossKey::Get().Reload();
  }
  void TearDown() override {
    BossKey::Get().ShowAll();
    EXPECT_TRUE(ResetBox());
    BossKey::Get().Reload();
  }
  BrowserPage* Open(const std::string& key, FrameWindow** window) {
    *window = OpenProbeWindow(key, PageUrl("boss.html", "#" + key), false);
    BrowserPage* page = *window ? WaitForBrowser(*window, 0) : nullptr;
    if (page)
      WaitUntil([page] { return page->view()->focusProxy() != nullptr; });
    return page;
  }
};

TEST_F(BossKeyTest, HidesAndMutesEverythingThenShowsItAsItWas) {
  FrameWindow* game = nullptr;
  FrameWindow* lobby = nullptr;
  BrowserPage* game_page = Open("game:3:1", &game);
  BrowserPage* lobby_page = Open("lobby", &lobby);
  ASSERT_TRUE(game_page && lobby_page);
  game->widget()->move(40, 50);
  lobby->widget()->move(300, 200);
  const QRect game_at = game->widget()->geometry();
  const QRect lobby_at = lobby->widget()->geometry();
  game_page->setAudioMuted(true);  // the player had muted this one

  QTest::keyClick(InputTarget(lobby_page), Qt::Key_Z,
                  Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(BossKey::Get().hidden());
  EXPECT_FALSE(game->widget()->isVisible());
  EXPECT_FALSE(lobby->widget()->isVisible());
  EXPECT_TRUE(game_page->isAudioMuted());
  EXPECT_TRUE(lobby_page->isAudioMuted());
  EXPECT_TRUE(LogHasLine("[box] boss key: 2 windows hidden"));

  // Shown again (the same key, the tray or a later start all call this).
  EXPECT_TRUE(BossKey::Get().ShowAll());
  EXPECT_FALSE(BossKey::Get().ShowAll());  // nothing left to show
  EXPECT_TRUE(game->widget()->isVisible());
  EXPECT_TRUE(lobby->widget()->isVisible());
  EXPECT_EQ(game->widget()->geometry(), game_at);
  EXPECT_EQ(lobby->widget()->geometry(), lobby_at);
  EXPECT_TRUE(game_page->isAudioMuted());
  EXPECT_FALSE(lobby_page->isAudioMuted());
  // The page never saw the combination.
  EXPECT_EQ(Eval(lobby_page, "keys.join(' ')").toString(), "");

  // The same key toggles back, from any window, also where the X server's
  // default key map makes the Alt key both Alt and Meta.
  QTest::keyClick(InputTarget(game_page), Qt::Key_Z,
                  Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  EXPECT_TRUE(BossKey::Get().hidden());
  QTest::keyClick(InputTarget(game_page), Qt::Key_Z,
                  Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(BossKey::Get().hidden());
  // Keys that only look alike are the page's.
  for (auto mods : {Qt::ControlModifier | Qt::MetaModifier,
                    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
                    Qt::AltModifier | Qt::MetaModifier})
    QTest::keyClick(InputTarget(game_page), Qt::Key_Z, mods);
  EXPECT_FALSE(BossKey::Get().hidden());
  EXPECT_TRUE(game->widget()->isVisible());
}

TEST_F(BossKeyTest, AWindowClosedWhileHiddenIsForgotten) {
  FrameWindow* a = nullptr;
  FrameWindow* b = nullptr;
  ASSERT_TRUE(Open("game:4:1", &a));
  ASSERT_TRUE(Open("game:5:1", &b));
  BossKey::Get().HideAll();
  WindowRegistry::Get().Close(a);
  ASSERT_TRUE(
      WaitUntil([] { return !WindowRegistry::Get().FindByKey("game:4:1"); }));
  EXPECT_TRUE(BossKey::Get().ShowAll());
  EXPECT_TRUE(b->widget()->isVisible());
}

TEST_F(BossKeyTest, TheSettingsCallChangesPausesAndRefuses) {
  FrameWindow* w = nullptr;
  BrowserPage* page = Open("game:6:1", &w);
  ASSERT_TRUE(page);
  QWidget* target = InputTarget(page);

  // Offscreen there is no desktop to grab the key on, and the page says so.
  std::string reply = BossKeyCommand("{}");
  EXPECT_EQ(JsonGetString(reply, "key", ""), "Ctrl+Alt+Z");
  EXPECT_EQ(JsonGetInt(reply, "global", -1), 0);
  EXPECT_EQ(JsonGetString(reply, "note", ""),
            "当前桌面不允许程序使用全局快捷键");

  reply = BossKeyCommand(R"({"op":"set","key":"Ctrl+Shift+B"})");
  EXPECT_EQ(JsonGetString(reply, "key", ""), "Ctrl+Shift+B") << reply;
  std::string saved;
  ASSERT_TRUE(ReadProtectedFile("prefs.dat", &saved));
  EXPECT_EQ(JsonGetString(saved, "boss_key", ""), "Ctrl+Shift+B");
  QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(BossKey::Get().hidden());  // the old key is the page's now
  EXPECT_TRUE(WaitForJs(page, "keys.join(' ')==='C-A-z'", 10000));
  QTest::keyClick(target, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(BossKey::Get().hidden());
  BossKey::Get().ShowAll();

  // Unusable keys change nothing.
  for (const char* bad :
       {R"({"op":"set","key":"B"})", R"({"op":"set","key":5})",
        R"({"op":"set"})", R"({"op":"set","key":"Ctrl+Alt"})"}) {
    reply = BossKeyCommand(bad);
    EXPECT_EQ(JsonGetInt(reply, "code", 0), 1) << bad;
    EXPECT_EQ(g_prefs.boss_key, "Ctrl+Shift+B") << bad;
  }

  // While the settings page records a new key, the key is the page's.
  BossKeyCommand(R"({"op":"pause"})");
  QTest::keyClick(target, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(BossKey::Get().hidden());
  EXPECT_TRUE(WaitForJs(page, "keys.join(' ')==='C-A-z C-S-b'", 10000))
      << Eval(page, "keys.join(' ')").toString().toStdString();
  BossKeyCommand(R"({"op":"resume"})");
  QTest::keyClick(target, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(BossKey::Get().hidden());
}

}  // namespace
}  // namespace box::test
