// SPDX-License-Identifier: MIT
// Frame windows against the real engine: opening, closing and the end of the
// run, the tabbed lobby window, drag areas and sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWebEngineView>

#include "browser/address_band.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/game_controls.h"
#include "browser/page_nav.h"
#include "browser/popups.h"
#include "browser/window_registry.h"
#include "profile/account_profile.h"
#include "tests/browser/engine_env.h"
#include "tests/support/page_input.h"
#include "tests/support/window_plans.h"

namespace box::test {
namespace {

using WindowsTest = ProbeWindowsTest;

TEST_F(WindowsTest, ClosingTheOnlyWindowEndsTheRun) {
  const int quits = TheEngine().quits;
  FrameWindow* w = OpenProbeWindow("solo", PageUrl("probe.html", ""));
  ASSERT_TRUE(w);
  EXPECT_TRUE(LogHasLine("[wnd] create solo 640x480"));
  ASSERT_TRUE(WaitForBrowser(w, 0));
  registry.Close(w);
  EXPECT_TRUE(LogHasLine("[wnd] close solo"));
  ASSERT_TRUE(
      WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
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
  EXPECT_TRUE(b->widget() && b->widget()->isVisible());
}

TEST_F(WindowsTest, WindowWithoutBrowserIsDestroyedAtOnceByClose) {
  FrameWindow* w = registry.Create(PlanForKey("empty", 400, 300, true));
  ASSERT_TRUE(w);
  registry.Close(w);
  EXPECT_EQ(registry.FindByKey("empty"), nullptr);
}

TEST_F(WindowsTest, BrowserOnItsWayDoesNotReviveAClosedWindow) {
  const int quits = TheEngine().quits;
  FrameWindow* w = OpenProbeWindow("hasty", PageUrl("probe.html", ""));
  registry.Close(w);  // before the browser has been attached
  EXPECT_EQ(registry.FindByKey("hasty"), nullptr);
  // The browser's arrival was queued before this marker.
  ASSERT_TRUE(PassQueuedEvents());
  EXPECT_TRUE(registry.Snapshot().empty());
  EXPECT_EQ(TheEngine().quits, quits + 1);
}

TEST_F(WindowsTest, PageClosingItselfClosesItsWindowButNotATabbedOne) {
  FrameWindow* plain = OpenProbeWindow("plain", PageUrl("probe.html", ""));
  FrameWindow* lobby =
      OpenProbeWindow(TabbedPlan(PlanForKey("lobbyish", 640, 480, true)),
                      PageUrl("probe.html", ""));
  BrowserPage* p1 = WaitForBrowser(plain, 0);
  BrowserPage* p2 = WaitForBrowser(lobby, 0);
  ASSERT_TRUE(p1 && p2);
  p2->runJavaScript("window.close()");
  p1->runJavaScript("window.close()");
  ASSERT_TRUE(WaitUntil([&] { return !registry.FindByKey("plain"); }));
  EXPECT_TRUE(LogHasLine("[wnd] close plain"));
  EXPECT_EQ(registry.FindByKey("lobbyish"), lobby);
  EXPECT_FALSE(lobby->closing());
}

TEST_F(WindowsTest, UnloadHandlersRunWhenAWindowCloses) {
  FrameWindow* w = OpenProbeWindow("unload", PageUrl("probe.html", ""));
  BrowserPage* page = WaitForBrowser(w, 0);
  ASSERT_TRUE(page);
  Eval(page,
       "window.addEventListener('unload', function () { "
       "console.log('unloading'); })");
  registry.Close(w);
  ASSERT_TRUE(WaitUntil([&] { return !registry.FindByKey("unload"); }));
  EXPECT_FALSE(LogLinesWith("[ui] unloading   @ ").empty());
}

TEST_F(WindowsTest, SizesAreClientSizes) {
  FrameWindow* framed =
      registry.Create(PlanForKey("framed", 1024, 640, false, 0, "f"));
  FrameWindow* frameless =
      registry.Create(PlanForKey("frameless", 1024, 640, true, 0, "f"));
  ASSERT_TRUE(framed && frameless);
  EXPECT_EQ(framed->widget()->size(), QSize(1024, 640));
  EXPECT_EQ(frameless->widget()->size(), QSize(1024, 640));
  EXPECT_TRUE(frameless->widget()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(framed->widget()->windowFlags() & Qt::FramelessWindowHint);
  registry.Resize(framed, 800, 600);
  EXPECT_TRUE(LogHasLine("[wnd] resize framed -> 800x600"));
  EXPECT_EQ(framed->widget()->size(), QSize(800, 600));
  registry.Resize(framed, 100, 100);  // the minimum holds
  EXPECT_EQ(framed->widget()->size(), QSize(320, 240));
}

TEST_F(WindowsTest, DragAreaOfFramelessWindows) {
  FrameWindow* w = registry.Create(PlanForKey("drag", 400, 300, true, 0, "d"));
  FrameWindow* framed =
      registry.Create(PlanForKey("nodrag", 400, 300, false, 0, "d"));
  ASSERT_TRUE(w && framed);
  registry.SetCaptionHeight(w, 40);
  registry.SetCaptionHeight(framed, 40);
  struct Case {
    int x, y;
    bool drags;
  } band[] = {{10, 10, true},   {249, 39, true}, {250, 10, false},
              {300, 10, false}, {10, 40, false}, {10, 45, false}};
  for (const Case& c : band)
    EXPECT_EQ(InDragArea(w, c.x, c.y), c.drags) << c.x << "," << c.y;
  EXPECT_FALSE(InDragArea(framed, 10, 10));
  // Once the page reports regions, only they drag.
  registry.SetDragRegions(w, {{100, 100, 50, 20}});
  Case regions[] = {{10, 10, false},
                    {100, 100, true},
                    {149, 119, true},
                    {150, 100, false},
                    {100, 120, false}};
  for (const Case& c : regions)
    EXPECT_EQ(InDragArea(w, c.x, c.y), c.drags) << c.x << "," << c.y;
}

TEST_F(WindowsTest, CountWithPrefix) {
  registry.Create(PlanForKey("game:1:2", 400, 300, false, 0, "g"));
  registry.Create(PlanForKey("game:1:2:a3", 400, 300, false, 0, "g"));
  registry.Create(PlanForKey("gamesite:1", 400, 300, true, 0, "g"));
  EXPECT_EQ(registry.CountWithPrefix("game:"), 2);
  EXPECT_EQ(registry.CountWithPrefix("game"), 3);
  EXPECT_EQ(registry.CountWithPrefix(""), 3);
  EXPECT_EQ(registry.CountWithPrefix("lobby"), 0);
}

TEST_F(WindowsTest, TabbedWindowShowsThePendingAltOnceItsBrowserArrives) {
  FrameWindow* lobby = OpenTabbedLobby(PageUrl("probe.html", ""));
  ASSERT_TRUE(lobby);
  BrowserPage* main_page = WaitForBrowser(lobby, 0);
  ASSERT_TRUE(main_page);
  EXPECT_EQ(lobby->browser(), main_page);

  registry.ActivateAlt(lobby, 5);  // no browser for alt 5 yet
  EXPECT_EQ(lobby->pending_alt(), 5);
  EXPECT_EQ(lobby->active_alt(), 0);
  CreateBrowserIn(lobby, 5, PageUrl("probe.html", "#alt=5"));
  BrowserPage* alt_page = WaitForBrowser(lobby, 5);
  ASSERT_TRUE(alt_page);
  EXPECT_EQ(lobby->active_alt(), 5);
  EXPECT_EQ(lobby->pending_alt(), -1);
  EXPECT_EQ(lobby->browser(), alt_page);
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
  FrameWindow* lobby = OpenTabbedLobby(PageUrl("probe.html", ""));
  ASSERT_TRUE(lobby);
  ASSERT_TRUE(WaitForBrowser(lobby, 0));
  const size_t before = LogLinesWith("[wnd] browser(alt7) -> ").size();
  OpenAltLobbyTab(lobby, 7);
  OpenAltLobbyTab(lobby, 7);
  ASSERT_TRUE(WaitForBrowser(lobby, 7));
  OpenAltLobbyTab(lobby, 7);
  EXPECT_EQ(LogLinesWith("[wnd] browser(alt7) -> ").size(), before + 1);
  // The log leaves out the address's fragment.
  EXPECT_TRUE(
      LogHasLine("[wnd] browser(alt7) -> " + PageUrl("lobby.html", "")));
  EXPECT_EQ(lobby->active_alt(), 7);
  // Alt 0 never makes a browser; it shows the main account's tab.
  OpenAltLobbyTab(lobby, 0);
  EXPECT_EQ(lobby->active_alt(), 0);
  EXPECT_EQ(lobby->browsers().size(), 2u);
}

TEST_F(WindowsTest, ClosingATabbedWindowClosesAllItsBrowsers) {
  const int quits = TheEngine().quits;
  FrameWindow* lobby = OpenTabbedLobby(PageUrl("probe.html", ""));
  ASSERT_TRUE(lobby);
  CreateBrowserIn(lobby, 2, PageUrl("probe.html", "#alt=2"));
  ASSERT_TRUE(WaitForBrowser(lobby, 0));
  ASSERT_TRUE(WaitForBrowser(lobby, 2));
  registry.Close(lobby);
  ASSERT_TRUE(
      WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  EXPECT_EQ(TheEngine().quits, quits + 1);
}

// Views that pages opened as windows of their own: the only top-level
// engine views (browsers live inside frame windows).
std::vector<QWebEngineView*> PopupViews() {
  std::vector<QWebEngineView*> views;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* view = qobject_cast<QWebEngineView*>(widget);
    if (view && view->isVisible()) views.push_back(view);
  }
  return views;
}

int CountLines(const std::string& line) {
  int count = 0;
  for (const std::string& l : LogLinesWith(line)) count += l == line;
  return count;
}

// An ad page tries to open windows: on its own, to local addresses, and
// many at once; only the player's clicks open a few, labelled with where
// their content comes from.
TEST_F(WindowsTest, PagesOpenFewLabelledPopupsAndOnlyOnAClick) {
  PageServer& ads = *TheEngine().foreign;
  ads.Put("/ad.html",
          "<!doctype html><html><body style=\"margin:0\">"
          "<button id=\"go\" style=\"position:fixed;left:0;top:0;width:300px;"
          "height:200px\" onclick=\"window.open(window.target)\">go</button>"
          "<script>window.addEventListener('load', function () {"
          " window.probeReady = true; });</script></body></html>");
  ads.Put(
      "/login.html",
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<title>\xE7\x99\xBB\xE5\xBD\x95</title></head><body>x</body></html>");
  FrameWindow* window = OpenProbeWindow("ads", ads.Url("/ad.html"));
  BrowserPage* page = WaitForBrowser(window, 0);
  ASSERT_TRUE(page);

  // Clicks open popups, up to the limit.
  Eval(page, QString::fromStdString("window.target = '" +
                                    ads.Url("/login.html") + "'"));
  for (int i = 1; i <= kMaxPopupsPerPage; ++i) {
    ASSERT_TRUE(ClickOn(page, "#go"));
    ASSERT_TRUE(WaitUntil([&] { return PopupViews().size() == size_t(i); }));
  }
  const std::string ads_refused = "[wnd] popup refused: " + ads.Origin();
  ASSERT_TRUE(ClickOn(page, "#go"));
  EXPECT_TRUE(WaitUntil([&] { return CountLines(ads_refused) == 1; }));
  EXPECT_EQ(PopupViews().size(), size_t(kMaxPopupsPerPage));
  QWebEngineView* popup = PopupViews().front();
  EXPECT_TRUE(WaitUntil([&] {
    return popup->windowTitle() ==
           QString::fromStdString(ads.Origin()) +
               QString::fromUtf8(" \xE2\x80\x94 \xE7\x99\xBB\xE5\xBD\x95");
  })) << popup->windowTitle().toStdString();
  ClosePopups();

  // Without a click: refused, logged once for the page and origin.
  const std::string api_origin = TheEngine().api->Origin();
  for (int i = 0; i < 3; ++i)
    Eval(page, QString::fromStdString("window.open('" + api_origin +
                                      "/x?n=" + std::to_string(i) + "')"));
  EXPECT_TRUE(WaitUntil(
      [&] { return CountLines("[wnd] popup refused: " + api_origin) == 1; }));

  // With a click, but not to a web address (file addresses the engine
  // itself refuses to a web page; the box refuses the rest).
  for (const char* target : {"file:///etc/passwd", "about:blank"}) {
    Eval(page, QString("window.target = '") + target + "'");
    ASSERT_TRUE(ClickOn(page, "#go"));
  }
  EXPECT_TRUE(
      WaitUntil([&] { return CountLines("[wnd] popup refused: about:") == 1; },
                std::chrono::seconds(5)))
      << ::testing::PrintToString(LogLinesWith("[wnd] popup"));
  // A click to a web address after them: its popup opens once the clicks
  // before it have been dealt with, and it is the only one.
  const std::string marker = ads.Url("/login.html?marker");
  Eval(page, QString::fromStdString("window.target = '" + marker + "'"));
  ASSERT_TRUE(ClickOn(page, "#go"));
  const QUrl marker_url(QString::fromStdString(marker));
  ASSERT_TRUE(WaitUntil([&] {
    const auto views = PopupViews();
    return views.size() == 1 &&
           (views[0]->page()->url() == marker_url ||
            views[0]->page()->requestedUrl() == marker_url);
  })) << PopupViews().size();
  ClosePopups();
  EXPECT_EQ(CountLines("[wnd] popup refused: " + api_origin), 1);
}

// A page whose button opens window.target in a popup.
std::string OpenerPage() {
  return "<!doctype html><html><body style=\"margin:0\">"
         "<button id=\"go\" style=\"position:fixed;left:0;top:0;width:300px;"
         "height:200px\" onclick=\"window.open(window.target)\">go</button>"
         "<script>window.addEventListener('load', function () {"
         " window.probeReady = true; });</script></body></html>";
}

// A popup's page pads its title so that the origin would fall out of
// sight: the origin comes first, and the page's part is cut short.
TEST_F(WindowsTest, PopupTitleKeepsItsOriginInSight) {
  PageServer& ads = *TheEngine().foreign;
  ads.Put("/opener.html", OpenerPage());
  std::string padded;
  for (int i = 0; i < 399; ++i) padded += "\xE3\x80\x80";  // U+3000
  ads.Put("/padded.html",
          "<!doctype html><html><head><meta charset=\"utf-8\"><title>" +
              padded + "\xE2\x80\xAE" + "\xE7\x99\xBB\xE5\xBD\x95" +
              std::string(200, 'x') + "</title></head><body>x</body></html>");
  FrameWindow* window = OpenProbeWindow("opener", ads.Url("/opener.html"));
  BrowserPage* page = WaitForBrowser(window, 0);
  ASSERT_TRUE(page);
  Eval(page, QString::fromStdString("window.target = '" +
                                    ads.Url("/padded.html") + "'"));
  ASSERT_TRUE(ClickOn(page, "#go"));
  ASSERT_TRUE(WaitUntil([&] { return PopupViews().size() == 1; }));
  QWebEngineView* popup = PopupViews().front();
  const QString origin = QString::fromStdString(ads.Origin());
  ASSERT_TRUE(WaitUntil([&] {
    return popup->windowTitle().contains(QStringLiteral("xxx"));
  })) << popup->windowTitle().toStdString();
  const QString title = popup->windowTitle();
  EXPECT_TRUE(title.startsWith(origin + QStringLiteral(" \u2014 ")))
      << title.toStdString();
  EXPECT_LE(title.size(), origin.size() + 3 + kPageTitleChars + 1);
  EXPECT_FALSE(title.contains(QChar(0x202E)));  // no direction override
}

// OriginTitle itself: the origin first, the page's part on one line, cut
// to a fixed number of characters (a pair of surrogates is one).
TEST(OriginTitleTest, OriginFirstAndThePageShort) {
  const QString where = QStringLiteral("http://evil.test");
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  struct Case {
    QString page, title;
  } cases[] = {
      {"", where},
      {"   ", where},
      {"Sign in", where + " \u2014 Sign in"},
      {"a\nb\tc\u200Fd\u2028e", where + " \u2014 abcde"},
      {QString(kPageTitleChars, 'y'),
       where + " \u2014 " + QString(kPageTitleChars, 'y')},
      {QString(kPageTitleChars + 1, 'y'),
       where + " \u2014 " + QString(kPageTitleChars, 'y') + "\u2026"},
      {emoji.repeated(kPageTitleChars + 5),
       where + " \u2014 " + emoji.repeated(kPageTitleChars) + "\u2026"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OriginTitle(where, c.page), c.title) << c.page.toStdString();
}

// Popups go with the page that opened them and with their account.
TEST_F(WindowsTest, PopupsCloseWithTheirOpenerAndTheirAccount) {
  PageServer& ads = *TheEngine().foreign;
  ads.Put("/opener.html", OpenerPage());
  ads.Put("/pop.html", "<!doctype html><title>pop</title>x");
  const auto open_popup = [&](const std::string& key, int32_t alt) {
    FrameWindow* w = registry.Create(PlanForKey(key, 640, 480, true, alt));
    CreateBrowserIn(w, alt, ads.Url("/opener.html"));
    BrowserPage* page = WaitForBrowser(w, alt);
    if (!page) return static_cast<FrameWindow*>(nullptr);
    const size_t before = PopupViews().size();
    Eval(page, QString::fromStdString("window.target = '" +
                                      ads.Url("/pop.html") + "'"));
    if (!ClickOn(page, "#go") ||
        !WaitUntil([&] { return PopupViews().size() == before + 1; }))
      return static_cast<FrameWindow*>(nullptr);
    return w;
  };
  FrameWindow* main_a = open_popup("main-a", 0);
  FrameWindow* main_b = open_popup("main-b", 0);
  FrameWindow* alt = open_popup("alt-6", 6);
  ASSERT_TRUE(main_a && main_b && alt);
  ASSERT_EQ(PopupViews().size(), 3u);

  // The alt's account goes: its popup closes at once, the others stay.
  CloseAccountPopups(6);
  EXPECT_EQ(PopupViews().size(), 2u);
  // The opener's window closes: its popup goes with it.
  registry.Close(main_a);
  ASSERT_TRUE(WaitUntil([&] { return PopupViews().size() == 1; }));
  // The main account signs out: the last one goes.
  CloseAccountPopups(0);
  EXPECT_TRUE(PopupViews().empty());
}

// A web or game window whose page goes to another site shows that site's
// origin in its title and in a band above the page; back on the platform,
// its own title and no band.
TEST_F(WindowsTest, WindowsThatLeaveThePlatformShowWhereTheyAre) {
  PageServer& api = *TheEngine().api;
  PageServer& other = *TheEngine().foreign;
  const std::string probe_body = ProbePage();
  api.Put("/welfare", probe_body);
  other.Put("/fake-login.html",
            "<!doctype html><html><head><meta charset=\"utf-8\">"
            "<title>\xE7\x99\xBB\xE5\xBD\x95</title><script>"
            "window.addEventListener('load', function () {"
            " window.probeReady = true; });</script></head>"
            "<body><form><input name=\"password\" type=\"password\"></form>"
            "</body></html>");
  const QString fake = QString::fromStdString(other.Origin());
  const QString caption = QString::fromUtf8("福利中心");

  BrowserPage* page = OpenPageWindow("web:welfare", "福利中心", 800, 600, false,
                                     api.Url("/welfare"));
  ASSERT_TRUE(page);
  FrameWindow* web = page->window();
  EXPECT_EQ(web->widget()->windowTitle(), caption);
  EXPECT_EQ(web->top_band(), 0);
  auto* band = web->widget()->findChild<AddressBand*>();
  ASSERT_TRUE(band);
  EXPECT_FALSE(band->isVisible());

  // The page sends itself to another origin (another port of this host).
  Eval(page, QString::fromStdString("location.href = '" +
                                    other.Url("/fake-login.html") + "'"));
  ASSERT_TRUE(WaitUntil([&] {
    return web->widget()->windowTitle() ==
           fake + QString::fromUtf8(" \u2014 登录");
  })) << web->widget()->windowTitle().toStdString();
  EXPECT_TRUE(band->isVisible());
  EXPECT_EQ(band->text(), fake);
  EXPECT_EQ(band->geometry(), QRect(0, 0, 800, kAddressBandHeight));
  EXPECT_EQ(web->top_band(), kAddressBandHeight);
  EXPECT_EQ(page->view()->geometry().top(), kAddressBandHeight);

  // Back on the platform's origin.
  page->load(QUrl(QString::fromStdString(api.Url("/welfare"))));
  ASSERT_TRUE(WaitUntil([&] { return !band->isVisible(); }));
  EXPECT_EQ(web->widget()->windowTitle(), caption);
  EXPECT_EQ(web->top_band(), 0);
  EXPECT_EQ(page->view()->geometry().top(), 0);

  // A game window: its game page came from the platform, then the page
  // goes elsewhere; the origin shows in the game band and in the title,
  // after the muted mark.
  api.Put("/gameto/1/1", probe_body);
  BrowserPage* game_page = OpenPageWindow("game:1:1", "仙侠传", 640, 480, false,
                                          api.Url("/gameto/1/1"));
  ASSERT_TRUE(game_page);
  FrameWindow* game = game_page->window();
  ASSERT_TRUE(WaitUntil([&] { return GameControlsOf(game) != nullptr; }));
  auto* game_band = game->widget()->findChild<AddressBand*>();
  ASSERT_TRUE(game_band);
  EXPECT_EQ(game->widget()->windowTitle(), QString::fromUtf8("仙侠传"));
  Eval(game_page, QString::fromStdString("location.href = '" +
                                         other.Url("/fake-login.html") + "'"));
  ASSERT_TRUE(WaitUntil([&] { return game_band->isVisible(); }));
  EXPECT_EQ(game_band->text(), fake);
  EXPECT_EQ(game_band->parentWidget(), GameControlsOf(game));
  ASSERT_TRUE(WaitUntil([&] {
    return game->widget()->windowTitle() ==
           fake + QString::fromUtf8(" \u2014 登录");
  })) << game->widget()->windowTitle().toStdString();
  GameControlsOf(game)->ToggleMute();
  EXPECT_EQ(
      game->widget()->windowTitle(),
      QString::fromUtf8("【静音】") + fake + QString::fromUtf8(" \u2014 登录"));
}

// A game whose platform address leads to the game's own server: that
// server is the game's, and only a third origin shows.
TEST_F(WindowsTest, GameWindowsTakeTheirServersOriginAsTheirOwn) {
  PageServer& game_server = *TheEngine().foreign;
  PageServer third;
  game_server.Put("/play.html", ProbePage());
  third.Put("/x.html", ProbePage());
  // Where the platform's game address redirects to: the first page the
  // window loads comes from the game's server.
  BrowserPage* page = OpenPageWindow("game:2:1", "game", 640, 480, false,
                                     game_server.Url("/play.html"));
  ASSERT_TRUE(page);
  FrameWindow* game = page->window();
  ASSERT_TRUE(WaitUntil([&] { return GameControlsOf(game) != nullptr; }));
  auto* band = game->widget()->findChild<AddressBand*>();
  ASSERT_TRUE(band);
  EXPECT_FALSE(band->isVisible());
  EXPECT_EQ(game->widget()->windowTitle(), QStringLiteral("game"));
  Eval(page, QString::fromStdString("location.href = '" + third.Url("/x.html") +
                                    "'"));
  ASSERT_TRUE(WaitUntil([&] { return band->isVisible(); }));
  EXPECT_EQ(band->text(), QString::fromStdString(third.Origin()));
}

// A web window's page may go only to web addresses; the box's own loads
// there are not refused.
TEST_F(WindowsTest, WebWindowsRefuseOtherSchemes) {
  PageServer& api = *TheEngine().api;
  api.Put("/pay", ProbePage());
  BrowserPage* page =
      OpenPageWindow("web:pay", "充值中心", 640, 480, false, api.Url("/pay"));
  ASSERT_TRUE(page);
  // Asked about before it starts: refused, the page stays.
  Eval(page, "window.stillHere = true");
  Eval(page, "location.href = 'vemoflash://x/y'");
  EXPECT_TRUE(WaitUntil([&] {
    return LogHasLine("[wnd] navigation refused: vemoflash://x");
  })) << ::testing::PrintToString(LogLinesWith("[wnd] navigation"));
  EXPECT_TRUE(Eval(page, "window.stillHere === true").toBool());
  // about:blank, which the engine makes without asking: sent back.
  Eval(page, "location.href = 'about:blank'");
  EXPECT_TRUE(WaitUntil([&] {
    return LogHasLine("[wnd] navigation refused: about:");
  })) << ::testing::PrintToString(LogLinesWith("[wnd] navigation"));
  EXPECT_TRUE(WaitUntil([&] {
    return page->url().toString().toStdString() == api.Url("/pay");
  })) << page->url().toString().toStdString();
  EXPECT_TRUE(WaitForJs(page, "window.probeReady === true"));
}

}  // namespace
}  // namespace box::test
