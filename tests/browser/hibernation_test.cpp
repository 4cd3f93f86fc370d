// SPDX-License-Identifier: MIT
// Alt tabs that hibernate, in the real engine, with the delay shortened: the
// hidden alt tab is frozen and discarded, the main account's tab and the
// tab on screen never are; showing it loads it again, still signed in, and
// its bridge answers; a window with a sleeping tab still closes.
#include <gtest/gtest.h>

#include <QWebEngineView>

#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/hibernation.h"
#include "browser/lobby_page.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "commands/alt_list_reply.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/prefs.h"
#include "tests/browser/engine_env.h"
#include "tests/support/window_plans.h"

namespace box::test {
namespace {

class HibernationTest : public ProbeWindowsTest {
 protected:
  void TearDown() override {
    // A window whose tab sleeps closes like any other.
    ProbeWindowsTest::TearDown();
    SetHibernateAfterForTest(-1);
  }
};

// Requests for path that carried the alt's session cookie.
size_t SignedInRequests(const std::string& path, const std::string& sid) {
  size_t n = 0;
  for (const std::string& cookie : TheEngine().api->CookiesSeen(path))
    n += cookie.find("VAVAZO=" + sid) != std::string::npos;
  return n;
}

TEST_F(HibernationTest, HiddenAltTabSleepsAndWakesSignedIn) {
  PageServer& api = *TheEngine().api;
  // The first tab asks the API who it is, as the lobby page does.
  api.Put("/tab1",
          ProbePage() + "<script>fetch('/who1', {cache: 'no-store'})</script>");
  api.Put("/who1", "{}", "application/json");
  api.Put("/tab2", ProbePage());
  SetSessionCookie(AccountProfile(1), "sid-one");
  SetHibernateAfterForTest(3600 * 1000);  // nothing sleeps while set up

  FrameWindow* lobby = OpenTabbedLobby(PageUrl("probe.html", "#main"));
  ASSERT_TRUE(lobby);
  BrowserPage* main = WaitForBrowser(lobby, 0);
  CreateBrowserIn(lobby, 1, api.Url("/tab1"));
  BrowserPage* one = WaitForBrowser(lobby, 1);
  CreateBrowserIn(lobby, 2, api.Url("/tab2"));
  BrowserPage* two = WaitForBrowser(lobby, 2);
  ASSERT_TRUE(main && one && two);
  ASSERT_TRUE(
      WaitUntil([] { return SignedInRequests("/who1", "sid-one") == 1; }));
  registry.ActivateAlt(lobby, 2);  // on screen: alt 2; hidden: 0 and 1

  SetHibernateAfterForTest(300);
  ASSERT_TRUE(WaitUntil([] { return LogHasLine("[wnd] alt 1 hibernated"); }));
  EXPECT_TRUE(WaitUntil([&] {
    return one->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
  }));
  EXPECT_TRUE(one->hibernated());
  EXPECT_FALSE(one->view()->isVisible());
  // Its browser and tab stay; the lobby pages are told it sleeps.
  EXPECT_EQ(lobby->BrowserOf(1), one);
  EXPECT_NE(AltListReply().find("\"live\":[0,1,2],\"asleep\":[1]}"),
            std::string::npos)
      << AltListReply();
  // The main account's tab, hidden past the delay too, and the tab on
  // screen stay through a check run then.
  ASSERT_TRUE(WaitUntil([&] { return main->HiddenForMs() >= 300; }));
  HibernateDueTabs();
  for (BrowserPage* awake : {main, two}) {
    EXPECT_FALSE(awake->hibernated());
    EXPECT_EQ(awake->lifecycleState(), QWebEnginePage::LifecycleState::Active);
  }
  EXPECT_TRUE(LogLinesWith("[wnd] alt 0 ").empty());
  EXPECT_TRUE(LogLinesWith("[wnd] alt 2 ").empty());
  // Scripts for the sleeping tab wait for it.
  LobbyToast("while asleep");

  // Shown again: loaded anew, signed in, the bridge answering, the waiting
  // scripts run in the new document.
  SetHibernateAfterForTest(3600 * 1000);
  registry.ActivateAlt(lobby, 1);
  EXPECT_TRUE(LogHasLine("[wnd] alt 1 woken"));
  ASSERT_TRUE(WaitForJs(one,
                        "window.probeReady === true && "
                        "window.replies.length >= 1 && "
                        "window.actives.indexOf(1) >= 0 && "
                        "window.toasts.indexOf('while asleep') >= 0"));
  EXPECT_EQ(one->lifecycleState(), QWebEnginePage::LifecycleState::Active);
  EXPECT_FALSE(one->hibernated());
  EXPECT_TRUE(one->view()->isVisible());
  EXPECT_TRUE(
      WaitUntil([] { return SignedInRequests("/who1", "sid-one") == 2; }));
  EXPECT_NE(AltListReply().find("\"asleep\":[]}"), std::string::npos);

  // A tab asleep when its window closes.
  HibernateTab(2, two);
  EXPECT_TRUE(LogHasLine("[wnd] alt 2 hibernated"));
}

TEST_F(HibernationTest, DelayComesFromThePreferenceAndZeroMeansNever) {
  const int32_t saved = g_prefs.hibernate_minutes;
  const struct {
    int32_t minutes;
    int64_t ms;
  } cases[] = {{10, 600000}, {0, 0}, {1, 60000}, {-5, 0}};
  for (const auto& c : cases) {
    g_prefs.hibernate_minutes = c.minutes;
    EXPECT_EQ(HibernateAfterMs(), c.ms) << c.minutes;
  }

  // Never: a hidden alt tab stays awake however long it is hidden.
  g_prefs.hibernate_minutes = 0;
  FrameWindow* lobby = OpenTabbedLobby(PageUrl("probe.html", "#main"));
  ASSERT_TRUE(lobby);
  ASSERT_TRUE(WaitForBrowser(lobby, 0));
  CreateBrowserIn(lobby, 3, PageUrl("probe.html", "#alt=3"));
  BrowserPage* three = WaitForBrowser(lobby, 3);
  ASSERT_TRUE(three);
  registry.ActivateAlt(lobby, 0);
  // Hidden for any time at all is past a delay of zero.
  ASSERT_TRUE(WaitUntil([&] { return three->HiddenForMs() > 0; }));
  HibernateDueTabs();
  EXPECT_FALSE(three->hibernated());
  g_prefs.hibernate_minutes = saved;
}

}  // namespace
}  // namespace box::test
