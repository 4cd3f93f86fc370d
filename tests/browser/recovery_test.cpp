// SPDX-License-Identifier: MIT
// A page process that ends, in the real engine: the renderer of a page is
// killed, and the window shows the stopped notice or reloads itself; after
// the reload the page talks to the box again.
#include <csignal>

#include <sys/types.h>

#include <gtest/gtest.h>

#include <QVariantList>

#include "browser/bridge.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/page_nav.h"
#include "browser/stopped_notice.h"
#include "browser/window_registry.h"
#include "tests/browser/engine_env.h"
#include "tests/support/engine_support.h"
#include "tests/support/page_input.h"
#include "tests/support/window_plans.h"

namespace box::test {
namespace {

class RecoveryTest : public ProbeWindowsTest {
 protected:
  // Kills the page's renderer and waits for the run-log line of its end and
  // for the next page loaded (the page again, or the notice): a script sent
  // to the page before that would go to the dead process, never to answer.
  static bool KillRenderer(BrowserPage* page) {
    const qint64 pid = page->renderProcessPid();
    if (pid <= 0) return false;
    const size_t ended =
        LogLinesWith("[page] render process ended killed ").size();
    const size_t loads = LogLinesWith("[page] load end ").size();
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
    return WaitUntil([&] {
      return LogLinesWith("[page] render process ended killed ").size() >
                 ended &&
             LogLinesWith("[page] load end ").size() > loads;
    });
  }

  // The document answers, is a fresh one (no marker), and the bridge has
  // answered its first call.
  static bool ReloadedWithBridge(BrowserPage* page) {
    return WaitForJs(page,
                     "window.probeReady === true && !window.marker && "
                     "window.replies.length >= 1");
  }

  static bool ShowsNotice(BrowserPage* page) {
    return WaitForJs(page, QString("document.title === '") +
                               QString::fromUtf8(kStoppedHeading) +
                               "' && !!document.getElementById('reload')");
  }

  WindowRegistry& registry = WindowRegistry::Get();
};

TEST_F(RecoveryTest, LobbyReloadsItselfOnceThenWaitsForTheClick) {
  const std::string url = PageUrl("probe.html", "#lobby");
  FrameWindow* lobby = OpenTabbedLobby(url);
  ASSERT_TRUE(lobby);
  BrowserPage* page = WaitForBrowser(lobby, 0);
  ASSERT_TRUE(page);
  ASSERT_TRUE(WaitForJs(page, "window.replies.length >= 1"));

  // First end: the lobby loads itself again, same browser, bridge working.
  Eval(page, "window.marker = 1");
  ASSERT_TRUE(KillRenderer(page));
  EXPECT_NE(LogLinesWith("[page] render process ended killed ")
                .back()
                .find("/probe.html"),
            std::string::npos);
  ASSERT_TRUE(ReloadedWithBridge(page));
  EXPECT_EQ(lobby->BrowserOf(0), page);
  EXPECT_FALSE(page->ShowsStoppedNotice());

  // Second end within the minute: the notice, with its reason, until the
  // player clicks "重新加载".
  Eval(page, "window.marker = 1");
  ASSERT_TRUE(KillRenderer(page));
  ASSERT_TRUE(ShowsNotice(page));
  EXPECT_TRUE(page->ShowsStoppedNotice());
  EXPECT_TRUE(Eval(page, "document.getElementById('reason').textContent")
                  .toString()
                  .contains(QString::fromUtf8("页面进程被终止")));
  // The notice is no page of the box: the bridge answers it nothing.
  EXPECT_FALSE(IsTrustedBridgeUrl(page->url()))
      << page->url().toString().toStdString();
  ASSERT_TRUE(ClickOn(page, "#reload"));
  ASSERT_TRUE(ReloadedWithBridge(page));
  EXPECT_FALSE(page->ShowsStoppedNotice());
  EXPECT_EQ(page->url().fileName(), "probe.html");
}

TEST_F(RecoveryTest, GameWindowOffersReloadAndKeepsItsPlace) {
  PageServer& api = *TheEngine().api;
  api.Put("/game", ProbePage());
  BrowserPage* page = OpenPageWindow("game:7", "game", 900, 640, false,
                                     api.Url("/game?token=secret"));
  ASSERT_TRUE(page);
  FrameWindow* game = page->window();
  game->widget()->move(40, 30);
  WaitUntil([&] { return game->widget()->pos() == QPoint(40, 30); },
            std::chrono::seconds(2));
  const QRect place = game->widget()->geometry();

  Eval(page, "window.marker = 1");
  ASSERT_TRUE(KillRenderer(page));
  // The address in the log keeps its query's names, not their values.
  const std::string line =
      LogLinesWith("[page] render process ended killed ").back();
  EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  EXPECT_NE(line.find(api.Url("/game")), std::string::npos) << line;

  ASSERT_TRUE(ShowsNotice(page));  // a game never reloads by itself
  EXPECT_TRUE(SaveShot(page, game->widget(), "page-stopped"));
  EXPECT_EQ(game->widget()->geometry(), place);
  EXPECT_TRUE(game->widget()->isVisible());
  ASSERT_TRUE(ClickOn(page, "#reload"));
  ASSERT_TRUE(ReloadedWithBridge(page));
  EXPECT_EQ(page->url().path(), "/game");
  EXPECT_EQ(game->widget()->geometry(), place);
  EXPECT_EQ(registry.FindByKey("game:7"), game);
}

TEST_F(RecoveryTest, NoticeKeepsTheExitCodeOnTheLineOfItsLabel) {
  // Killed, the page's process ends with 9; the notice's reason is long
  // enough to wrap in a window as narrow as the sign-in's.
  PageServer& api = *TheEngine().api;
  api.Put("/narrow", ProbePage());
  BrowserPage* page =
      OpenPageWindow("game:8", "game", 360, 480, false, api.Url("/narrow"));
  ASSERT_TRUE(page);
  FrameWindow* game = page->window();
  ASSERT_TRUE(WaitForJs(page, "window.replies.length >= 1"));
  ASSERT_TRUE(KillRenderer(page));
  ASSERT_TRUE(ShowsNotice(page));
  EXPECT_TRUE(SaveShot(page, game->widget(), "page-stopped-narrow"));
  // The top of each character's line box, for the label and the code.
  const QVariantList tops =
      Eval(page,
           "(function(){var p=document.getElementById('reason');"
           "function top(ch){var w=document.createTreeWalker(p,"
           "NodeFilter.SHOW_TEXT),n;while((n=w.nextNode())){"
           "var i=n.data.indexOf(ch);if(i<0)continue;"
           "var r=document.createRange();r.setStart(n,i);r.setEnd(n,i+1);"
           "return Math.round(r.getBoundingClientRect().top);}return -1;}"
           "return [top('退'),top('码'),top('9'),top('。'),"
           "p.getClientRects().length?Math.round(p.getBoundingClientRect()"
           ".height):0];})()")
          .toList();
  ASSERT_EQ(tops.size(), 5);
  EXPECT_GE(tops[0].toInt(), 0);
  EXPECT_EQ(tops[0].toInt(), tops[1].toInt());
  EXPECT_EQ(tops[1].toInt(), tops[2].toInt()) << "the code wraps alone";
  EXPECT_EQ(tops[2].toInt(), tops[3].toInt());
}

TEST_F(RecoveryTest, OnlyTheNoticeItselfReloadsThroughItsLink) {
  // A page that is not showing the notice may go to the link's address like
  // to any other; the box does not take it for a reload.
  FrameWindow* w = OpenProbeWindow("other", PageUrl("probe.html", "#other"));
  ASSERT_TRUE(w);
  BrowserPage* page = WaitForBrowser(w, 0);
  ASSERT_TRUE(page);
  Eval(page, "location.href = '../stopped.html?reload'");
  ASSERT_TRUE(
      WaitUntil([&] { return page->url().fileName() == "stopped.html"; }));
  EXPECT_FALSE(page->ShowsStoppedNotice());
}

}  // namespace
}  // namespace box::test
