// SPDX-License-Identifier: MIT
// Game-window controls against the real engine: keys and wheel sent as Qt
// input to the view's focus proxy, clicks on the band's buttons, and the
// zoom kept per game in prefs.dat.
#include "browser/game_controls.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

#include "browser/browser_page.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "tests/browser/engine_env.h"
#include "tests/support/engine_support.h"

namespace box::test {
namespace {

// Records every key and wheel turn the page is given.
constexpr char kGamePage[] =
    R"(<!doctype html><html><body style="height:3000px">
<script>
window.keys=[];window.wheels=0;
addEventListener('keydown',function(e){
  if(/^(Control|Shift|Alt|Meta)$/.test(e.key))return;keys.push((e.ctrlKey?'C-':'')+
  (e.shiftKey?'S-':'')+(e.altKey?'A-':'')+e.key);});
addEventListener('wheel',function(e){wheels++;},{passive:true});
window.probeReady=true;
</script></body></html>)";

// Keys and wheel turns go to the view's focus proxy, the engine's input widget, when it exists;
// otherwise they go to the view itself.
QWidget* InputTarget(BrowserPage* page) {
  QWebEngineView* view = page->view();
  return view->focusProxy() ? view->focusProxy() : view;
}

// Keys are joined with single spaces, so the Space key, whose e.key is " ", shows as an extra
// space between separators.
QString PageKeys(BrowserPage* page) {
  return Eval(page, "keys.join(' ')").toString();
}

// SetUp serves the recording page from a freshly reset box, and TearDown resets the box again so
// that windows and prefs do not carry over to the next test.
class GameControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ResetBox());
    PutUiPage("game.html", kGamePage);
  }
  void TearDown() override { EXPECT_TRUE(ResetBox()); }
  // A game window with its page loaded and its controls attached.
  FrameWindow* OpenGame(const std::string& key, BrowserPage** page) {
    FrameWindow* w = OpenProbeWindow(key, PageUrl("game.html", ""), false);
    if (!w) return nullptr;
    *page = WaitForBrowser(w, 0);
    // Gives null when no page appears or the game controls never attach to the window, so each
    // test can assert on the result alone.
    if (!*page || !WaitUntil([w] { return GameControlsOf(w) != nullptr; }))
      return nullptr;
    // The engine's input widget exists once the page has drawn.
    WaitUntil([p = *page] { return p->view()->focusProxy() != nullptr; });
    // The wait for the focus proxy is not checked: if it never comes, InputTarget falls back to
    // the view.
    return w;
  }
};

// The id is the decimal number between "game:" and the next colon or the end. Zero, negative,
// non-numeric, trailing characters, another prefix and a value beyond int32 all give 0.
TEST(GameKeyTest, GameIdOfKey) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"game:12:3", 12}, {"game:12:3:a2", 12},      {"game:7", 7},
      {"game:", 0},      {"game:x:1", 0},           {"game:-4:1", 0},
      {"game:0:1", 0},   {"game:12x:1", 0},         {"gamesite:12", 0},
      {"lobby", 0},      {"game:99999999999:1", 0},
  };
  for (const auto& [key, id] : cases) EXPECT_EQ(GameIdOfKey(key), id) << key;
}

// Steps run from 0.5 to 3.0 and include 0.9, 1.0 and 1.1. A direction of 0 resets to 1.0, the ends
// hold, and a factor off the steps moves to the nearest step in that direction: 1.05 goes up to
// 1.1 or down to 1.0, and 4.0 goes down to 3.0.
TEST(GameKeyTest, ZoomStepsStopAtTheEnds) {
  EXPECT_DOUBLE_EQ(NextZoomStep(1.0, 1), 1.1);
  EXPECT_DOUBLE_EQ(NextZoomStep(1.0, -1), 0.9);
  EXPECT_DOUBLE_EQ(NextZoomStep(1.7, 0), 1.0);
  EXPECT_DOUBLE_EQ(NextZoomStep(3.0, 1), 3.0);
  EXPECT_DOUBLE_EQ(NextZoomStep(0.5, -1), 0.5);
  EXPECT_DOUBLE_EQ(NextZoomStep(1.05, 1), 1.1);  // off-step factors snap
  EXPECT_DOUBLE_EQ(NextZoomStep(1.05, -1), 1.0);
  EXPECT_DOUBLE_EQ(NextZoomStep(4.0, -1), 3.0);
}

TEST_F(GameControlsTest, OwnKeysAreTakenAndTheRestReachTheGame) {
  BrowserPage* page = nullptr;
  FrameWindow* w = OpenGame("game:7:1", &page);
  ASSERT_TRUE(w);
  GameControls* controls = GameControlsOf(w);
  // The band comes on top of the size the game was opened with.
  EXPECT_EQ(w->widget()->height(), 480 + kGameBandHeight);
  // The band's height pushes the 640×480 view down, and the band adds that height to the window.
  EXPECT_EQ(page->view()->geometry(), QRect(0, kGameBandHeight, 640, 480));
  QWidget* target = InputTarget(page);

  // Ctrl+M mutes the page, puts the 【静音】 prefix on the title and relabels the mute button; the
  // window takes the key, so the page never records it.
  QTest::keyClick(target, Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(WaitUntil([&] { return page->isAudioMuted(); }));
  EXPECT_TRUE(w->widget()->windowTitle().startsWith("【静音】"));
  EXPECT_EQ(controls->mute_button()->text(), "已静音");

  // Ctrl+= and Ctrl+Shift+Plus are both zoom-in, so two steps go 1.0 → 1.1 → 1.25.
  QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_Plus,
                  Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(
      WaitUntil([&] { return std::abs(page->zoomFactor() - 1.25) < 1e-6; }));
  // The reset button shows the current zoom as a percentage.
  EXPECT_EQ(controls->zoom_reset_button()->text(), "125%");
  QTest::keyClick(target, Qt::Key_Minus, Qt::ControlModifier);
  // The zoom is read right after the key with no wait, so the window's zoom keys take effect
  // before keyClick returns.
  EXPECT_NEAR(page->zoomFactor(), 1.1, 1e-6);
  QTest::keyClick(target, Qt::Key_0, Qt::ControlModifier);
  EXPECT_NEAR(page->zoomFactor(), 1.0, 1e-6);

  // Esc belongs to the game unless it leaves full screen.
  QTest::keyClick(target, Qt::Key_Escape);
  // In full screen the band hides and the view moves up to the window's top edge.
  QTest::keyClick(target, Qt::Key_F11);
  EXPECT_TRUE(WaitUntil([&] { return w->widget()->isFullScreen(); }));
  EXPECT_FALSE(controls->isVisible());
  EXPECT_EQ(page->view()->geometry().top(), 0);
  // This Esc only leaves full screen and is taken by the window, so just the first Esc reaches the
  // page.
  QTest::keyClick(target, Qt::Key_Escape);
  EXPECT_TRUE(WaitUntil([&] { return !w->widget()->isFullScreen(); }));
  EXPECT_TRUE(controls->isVisible());
  EXPECT_EQ(page->view()->geometry().top(), kGameBandHeight);

  // Near misses of the window's keys are the game's.
  QTest::keyClick(target, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(target, Qt::Key_M);
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_F5, Qt::ShiftModifier);
  QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClick(target, Qt::Key_1, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_Space);
  // Escape, Ctrl+M, F11 and the zoom keys: only the first Escape is here. The trailing "  " is the
  // separator plus the Space key's own " ".
  const QString expected = "Escape C-S-m m C-a S-F5 C-A-z C-1  ";
  // Keys reach the page's listener asynchronously, so the list is polled for up to 10 s.
  EXPECT_TRUE(WaitUntil([&] { return PageKeys(page) == expected; },
                        std::chrono::seconds(10)))
      << PageKeys(page).toStdString();
  // The page is still muted from the first Ctrl+M.
  EXPECT_TRUE(page->isAudioMuted());  // Ctrl+Shift+M did not toggle it

  QTest::keyClick(target, Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(WaitUntil([&] { return !page->isAudioMuted(); }));
  // Unmuting restores the title exactly to the window's own title, prefix removed.
  EXPECT_EQ(w->widget()->windowTitle(), QString::fromStdString(w->title()));

  // F5 loads the game anew (the page's own state is gone).
  Eval(page, "window.marker=1");
  // F5 reloads the page, so the marker set before is gone and the key list starts empty again; the
  // wait allows up to 30 s.
  QTest::keyClick(target, Qt::Key_F5);
  EXPECT_TRUE(
      WaitForJs(page, "window.probeReady&&window.marker===undefined", 30000));
  EXPECT_EQ(PageKeys(page), "");
}

TEST_F(GameControlsTest, CtrlWheelZoomsAndPlainWheelScrollsTheGame) {
  BrowserPage* page = nullptr;
  FrameWindow* w = OpenGame("game:8:1", &page);
  ASSERT_TRUE(w);
  QWidget* target = InputTarget(page);
  const QPoint at(100, 100);
  // sendEvent delivers the wheel event synchronously, so the zoom can be checked right after each
  // turn. The delta goes in angleDelta's vertical part.
  auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  };
  // 120 is one notch, one step: 1.0 → 1.1.
  wheel(120, Qt::ControlModifier);
  EXPECT_NEAR(page->zoomFactor(), 1.1, 1e-6);
  // A touchpad's small steps make one step together.
  wheel(-60, Qt::ControlModifier);
  wheel(-60, Qt::ControlModifier);
  wheel(-60, Qt::ControlModifier);
  // The deltas add up: after -60 and -60, the -120 total takes one step (1.1 → 1.0), and the third
  // -60 stays pending.
  EXPECT_NEAR(page->zoomFactor(), 1.0, 1e-6);
  wheel(-60, Qt::ControlModifier);
  // The fourth -60 completes another -120, so the zoom goes 1.0 → 0.9.
  EXPECT_NEAR(page->zoomFactor(), 0.9, 1e-6);
  // Ctrl+wheel is taken by the window, and the page saw no wheel events at all.
  EXPECT_EQ(Eval(page, "wheels").toInt(), 0);
  // A plain wheel turn reaches the page and leaves the zoom alone.
  wheel(-120, Qt::NoModifier);
  EXPECT_TRUE(WaitForJs(page, "wheels>0", 10000));
  EXPECT_NEAR(page->zoomFactor(), 0.9, 1e-6);
}

TEST_F(GameControlsTest, BandButtonsActAndLeaveTheKeyboardToTheGame) {
  BrowserPage* page = nullptr;
  FrameWindow* w = OpenGame("game:9:1", &page);
  ASSERT_TRUE(w);
  GameControls* controls = GameControlsOf(w);
  QTest::mouseClick(controls->mute_button(), Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return page->isAudioMuted(); }));
  QTest::mouseClick(controls->zoom_in_button(), Qt::LeftButton);
  EXPECT_NEAR(page->zoomFactor(), 1.1, 1e-6);
  QTest::mouseClick(controls->zoom_out_button(), Qt::LeftButton);
  // Two steps down from 1.1: first 1.0, then 0.9.
  QTest::mouseClick(controls->zoom_out_button(), Qt::LeftButton);
  EXPECT_NEAR(page->zoomFactor(), 0.9, 1e-6);
  QTest::mouseClick(controls->zoom_reset_button(), Qt::LeftButton);
  EXPECT_NEAR(page->zoomFactor(), 1.0, 1e-6);
  QTest::mouseClick(controls->full_screen_button(), Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return w->widget()->isFullScreen(); }));
  // In full screen the band is hidden, so full screen is left through the method rather than a
  // click.
  controls->ToggleFullScreen();
  EXPECT_TRUE(WaitUntil([&] { return !w->widget()->isFullScreen(); }));
  Eval(page, "window.marker=1");
  QTest::mouseClick(controls->reload_button(), Qt::LeftButton);
  EXPECT_TRUE(
      WaitForJs(page, "window.probeReady&&window.marker===undefined", 30000));
  // No band button takes focus, so a click never takes the keyboard away from the game.
  for (QToolButton* b : controls->findChildren<QToolButton*>())
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
}

TEST_F(GameControlsTest, ZoomIsKeptPerGameAndSaved) {
  BrowserPage* page = nullptr;
  FrameWindow* w = OpenGame("game:21:1", &page);
  ASSERT_TRUE(w);
  GameControls* controls = GameControlsOf(w);
  controls->Zoom(1);
  controls->Zoom(1);
  // The zoom is stored under the game id, 21, as soon as Zoom runs.
  EXPECT_EQ(g_prefs.game_zoom, (std::map<int32_t, double>{{21, 1.25}}));
  std::string saved;
  // prefs.dat is rewritten at once, with the zoom as a JSON map keyed by the id as a string.
  ASSERT_TRUE(ReadProtectedFile("prefs.dat", &saved));
  EXPECT_NE(saved.find("\"game_zoom\":{\"21\":1.25}"), std::string::npos)
      << saved;
  // The window is closed and the registry waited on until empty before prefs are reloaded from the
  // file.
  WindowRegistry::Get().Close(w);
  ASSERT_TRUE(
      WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));

  // Another server of the same game opens at its zoom; another game not.
  LoadPrefs();
  BrowserPage* again = nullptr;
  // Key "game:21:5:a3" has game id 21 too, so it opens at the stored 1.25.
  ASSERT_TRUE(OpenGame("game:21:5:a3", &again));
  EXPECT_TRUE(
      WaitUntil([&] { return std::abs(again->zoomFactor() - 1.25) < 1e-6; }));
  BrowserPage* other = nullptr;
  ASSERT_TRUE(OpenGame("game:22:1", &other));
  // Id 22 has no entry and opens at 100%.
  EXPECT_NEAR(other->zoomFactor(), 1.0, 1e-6);

  // Back to 100% leaves nothing stored.
  GameControlsOf(WindowRegistry::Get().FindByKey("game:21:5:a3"))->Zoom(0);
  EXPECT_TRUE(g_prefs.game_zoom.empty());
  ASSERT_TRUE(ReadProtectedFile("prefs.dat", &saved));
  EXPECT_EQ(saved.find("game_zoom"), std::string::npos) << saved;
}

TEST_F(GameControlsTest, OtherWindowsGetNoControls) {
  // The key "gamesite:7" gives game id 0, so the window gets no controls.
  FrameWindow* w = OpenProbeWindow("gamesite:7", PageUrl("game.html", ""));
  ASSERT_TRUE(w);
  BrowserPage* page = WaitForBrowser(w, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(GameControlsOf(w), nullptr);
  // With no band, the window keeps its plain 480 height.
  EXPECT_EQ(w->widget()->height(), 480);
  // Without controls, Ctrl+M reaches the page as "C-m" and does not mute.
  QTest::keyClick(InputTarget(page), Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(WaitUntil([&] { return PageKeys(page) == "C-m"; },
                        std::chrono::seconds(10)));
  EXPECT_FALSE(page->isAudioMuted());
}

}  // namespace
}  // namespace box::test
