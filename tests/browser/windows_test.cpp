// SPDX-License-Identifier: MIT
// Frame windows against the real engine: opening, closing and the end of the
// run, the tabbed lobby window, drag areas and sizes.
#include <gtest/gtest.h>

#include <QWebEngineView>

#include "browser/browser_host.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "tests/browser/engine_env.h"

namespace box::test {
namespace {

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { PutUiPage("probe.html", ProbePage()); }
  void TearDown() override {
    WindowRegistry::Get().CloseAll();
    EXPECT_TRUE(WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  }
  WindowRegistry& registry = WindowRegistry::Get();
};

TEST_F(WindowsTest, ClosingTheOnlyWindowEndsTheRun) {
  const int quits = TheEngine().quits;
  FrameWindow* w = OpenProbeWindow("solo", PageUrl("probe.html", ""));
  ASSERT_TRUE(w);
  EXPECT_TRUE(LogHasLine("[wnd] create solo 640x480"));
  ASSERT_TRUE(WaitForBrowser(w, 0));
  registry.Close(w);
  EXPECT_TRUE(LogHasLine("[wnd] close solo"));
  ASSERT_TRUE(WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  EXPECT_TRUE(LogHasLine("[wnd] last window closed -> quit"));
  EXPECT_EQ(TheEngine().quits, quits + 1);
}

TEST_F(WindowsTest, ClosingOneOfTwoKeepsTheOther) {
  const int quits = TheEngine().quits;
  FrameWindow* a = OpenProbeWindow("first", PageUrl("probe.html", "#a"));
  FrameWindow* b = OpenProbeWindow("second", PageUrl("probe.html", "#b"));
  ASSERT_TRUE(WaitForBrowser(a, 0));
  ASSERT_TRUE(WaitForBrowser(b, 0));
  registry.Close(a);
  ASSERT_TRUE(WaitUntil([&] { return !registry.FindByKey("first"); }));
  EXPECT_EQ(registry.FindByKey("second"), b);
  EXPECT_EQ(TheEngine().quits, quits);
  EXPECT_TRUE(b->widget && b->widget->isVisible());
}

TEST_F(WindowsTest, WindowWithoutBrowserIsDestroyedAtOnceByClose) {
  FrameWindow* w = registry.Create("empty", "empty", 400, 300, nullptr, 0, true);
  ASSERT_TRUE(w);
  registry.Close(w);
  EXPECT_EQ(registry.FindByKey("empty"), nullptr);
}

TEST_F(WindowsTest, BrowserOnItsWayDoesNotReviveAClosedWindow) {
  const int quits = TheEngine().quits;
  FrameWindow* w = OpenProbeWindow("hasty", PageUrl("probe.html", ""));
  registry.Close(w);  // before the browser has been attached
  EXPECT_EQ(registry.FindByKey("hasty"), nullptr);
  WaitUntil([] { return false; }, 500);  // let the browser's arrival pass
  EXPECT_TRUE(registry.Snapshot().empty());
  EXPECT_EQ(TheEngine().quits, quits + 1);
}

TEST_F(WindowsTest, PageClosingItselfClosesItsWindowButNotATabbedOne) {
  FrameWindow* plain = OpenProbeWindow("plain", PageUrl("probe.html", ""));
  FrameWindow* lobby = OpenProbeWindow("lobbyish", PageUrl("probe.html", ""));
  lobby->tabbed = true;
  BrowserPage* p1 = WaitForBrowser(plain, 0);
  BrowserPage* p2 = WaitForBrowser(lobby, 0);
  ASSERT_TRUE(p1 && p2);
  p2->runJavaScript("window.close()");
  p1->runJavaScript("window.close()");
  ASSERT_TRUE(WaitUntil([&] { return !registry.FindByKey("plain"); }));
  EXPECT_TRUE(LogHasLine("[wnd] close plain"));
  EXPECT_EQ(registry.FindByKey("lobbyish"), lobby);
  EXPECT_FALSE(lobby->closing);
}

TEST_F(WindowsTest, UnloadHandlersRunWhenAWindowCloses) {
  FrameWindow* w = OpenProbeWindow("unload", PageUrl("probe.html", ""));
  BrowserPage* page = WaitForBrowser(w, 0);
  ASSERT_TRUE(page);
  Eval(page, "window.addEventListener('unload', function () { console.log('unloading'); })");
  registry.Close(w);
  ASSERT_TRUE(WaitUntil([&] { return !registry.FindByKey("unload"); }));
  EXPECT_FALSE(LogLinesWith("[ui] unloading   @ ").empty());
}

TEST_F(WindowsTest, SizesAreClientSizes) {
  FrameWindow* framed = registry.Create("framed", "f", 1024, 640, nullptr, 0, false);
  FrameWindow* frameless = registry.Create("frameless", "f", 1024, 640, nullptr, 0, true);
  ASSERT_TRUE(framed && frameless);
  EXPECT_EQ(framed->widget->size(), QSize(1024, 640));
  EXPECT_EQ(frameless->widget->size(), QSize(1024, 640));
  EXPECT_TRUE(frameless->widget->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(framed->widget->windowFlags() & Qt::FramelessWindowHint);
  registry.Resize(framed, 800, 600);
  EXPECT_TRUE(LogHasLine("[wnd] resize framed -> 800x600"));
  EXPECT_EQ(framed->widget->size(), QSize(800, 600));
  registry.Resize(framed, 100, 100);  // the minimum holds
  EXPECT_EQ(framed->widget->size(), QSize(320, 240));
}

TEST_F(WindowsTest, DragAreaOfFramelessWindows) {
  FrameWindow* w = registry.Create("drag", "d", 400, 300, nullptr, 0, true);
  FrameWindow* framed = registry.Create("nodrag", "d", 400, 300, nullptr, 0, false);
  ASSERT_TRUE(w && framed);
  w->caption_height = 40;
  framed->caption_height = 40;
  struct Case {
    int x, y;
    bool drags;
  } band[] = {{10, 10, true}, {249, 39, true}, {250, 10, false},
              {300, 10, false}, {10, 40, false}, {10, 45, false}};
  for (const Case& c : band)
    EXPECT_EQ(InDragArea(w, c.x, c.y), c.drags) << c.x << "," << c.y;
  EXPECT_FALSE(InDragArea(framed, 10, 10));
  // Once the page reports regions, only they drag.
  w->drag_rects = {{100, 100, 50, 20}};
  Case regions[] = {{10, 10, false}, {100, 100, true}, {149, 119, true},
                    {150, 100, false}, {100, 120, false}};
  for (const Case& c : regions)
    EXPECT_EQ(InDragArea(w, c.x, c.y), c.drags) << c.x << "," << c.y;
}

TEST_F(WindowsTest, CountWithPrefix) {
  registry.Create("game:1:2", "g", 400, 300, nullptr, 0, false);
  registry.Create("game:1:2:a3", "g", 400, 300, nullptr, 0, false);
  registry.Create("gamesite:1", "g", 400, 300, nullptr, 0, true);
  EXPECT_EQ(registry.CountWithPrefix("game:"), 2);
  EXPECT_EQ(registry.CountWithPrefix("game"), 3);
  EXPECT_EQ(registry.CountWithPrefix(""), 3);
  EXPECT_EQ(registry.CountWithPrefix("lobby"), 0);
}

TEST_F(WindowsTest, TabbedWindowShowsThePendingAltOnceItsBrowserArrives) {
  FrameWindow* lobby = registry.Create("lobby", "游戏大厅", 800, 600, nullptr, 0, true);
  ASSERT_TRUE(lobby);
  lobby->tabbed = true;
  CreateBrowserIn(lobby, 0, PageUrl("probe.html", ""));
  BrowserPage* main_page = WaitForBrowser(lobby, 0);
  ASSERT_TRUE(main_page);
  EXPECT_EQ(lobby->browser, main_page);

  registry.ActivateAlt(lobby, 5);  // no browser for alt 5 yet
  EXPECT_EQ(lobby->pending_alt, 5);
  EXPECT_EQ(lobby->active_alt, 0);
  CreateBrowserIn(lobby, 5, PageUrl("probe.html", "#alt=5"));
  BrowserPage* alt_page = WaitForBrowser(lobby, 5);
  ASSERT_TRUE(alt_page);
  EXPECT_EQ(lobby->active_alt, 5);
  EXPECT_EQ(lobby->pending_alt, -1);
  EXPECT_EQ(lobby->browser, alt_page);
  // Every page of the window hears which alt is active.
  EXPECT_TRUE(WaitForJs(main_page, "window.actives.join() === '5'"));
  EXPECT_TRUE(WaitForJs(alt_page, "window.actives.join() === '5'"));

  // The hidden browser is parked off-screen at the client size.
  EXPECT_EQ(main_page->view()->geometry(), QRect(-32000, 0, 800, 600));
  EXPECT_EQ(alt_page->view()->geometry(), QRect(0, 0, 800, 600));
  registry.Resize(lobby, 900, 700);
  EXPECT_EQ(main_page->view()->geometry(), QRect(-32000, 0, 900, 700));
  EXPECT_EQ(alt_page->view()->geometry(), QRect(0, 0, 900, 700));

  registry.ActivateAlt(lobby, 0);
  EXPECT_EQ(main_page->view()->geometry(), QRect(0, 0, 900, 700));
  EXPECT_TRUE(WaitForJs(alt_page, "window.actives.join() === '5,0'"));
}

TEST_F(WindowsTest, AltTabAskedForTwiceGetsOneBrowser) {
  PutUiPage("lobby.html", ProbePage());
  FrameWindow* lobby = registry.Create("lobby", "游戏大厅", 800, 600, nullptr, 0, true);
  lobby->tabbed = true;
  CreateBrowserIn(lobby, 0, PageUrl("probe.html", ""));
  ASSERT_TRUE(WaitForBrowser(lobby, 0));
  const size_t before = LogLinesWith("[wnd] browser(alt7) -> ").size();
  OpenAltLobbyTab(lobby, 7);
  OpenAltLobbyTab(lobby, 7);
  ASSERT_TRUE(WaitForBrowser(lobby, 7));
  OpenAltLobbyTab(lobby, 7);
  EXPECT_EQ(LogLinesWith("[wnd] browser(alt7) -> ").size(), before + 1);
  EXPECT_TRUE(LogHasLine("[wnd] browser(alt7) -> " + PageUrl("lobby.html", "#alt=7")));
  EXPECT_EQ(lobby->active_alt, 7);
  // Alt 0 never makes a browser; it shows the main account's tab.
  OpenAltLobbyTab(lobby, 0);
  EXPECT_EQ(lobby->active_alt, 0);
  EXPECT_EQ(lobby->browsers.size(), 2u);
}

TEST_F(WindowsTest, ClosingATabbedWindowClosesAllItsBrowsers) {
  const int quits = TheEngine().quits;
  FrameWindow* lobby = registry.Create("lobby", "游戏大厅", 800, 600, nullptr, 0, true);
  lobby->tabbed = true;
  CreateBrowserIn(lobby, 0, PageUrl("probe.html", ""));
  CreateBrowserIn(lobby, 2, PageUrl("probe.html", "#alt=2"));
  ASSERT_TRUE(WaitForBrowser(lobby, 0));
  ASSERT_TRUE(WaitForBrowser(lobby, 2));
  registry.Close(lobby);
  ASSERT_TRUE(WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  EXPECT_EQ(TheEngine().quits, quits + 1);
}

}  // namespace
}  // namespace box::test
