// SPDX-License-Identifier: MIT
// Pages and profiles against the real engine: page addresses, the run-log
// lines of loads and consoles, scripts run in the lobby, the accounts'
// separate cookie stores, and the bundled Flash player in game windows.
#include <iostream>

#include <gtest/gtest.h>

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "base/program_dir.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/lobby_page.h"
#include "browser/page_log.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "profile/account_profile.h"
#include "tests/browser/engine_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_plans.h"

namespace box::test {
namespace {

// Each test writes the probe page into the UI folder first. Afterwards it puts the engine's
// program folder back, closes every window and waits until the registry's snapshot is empty, so no
// window or changed folder carries into the next test.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override { PutUiPage("probe.html", ProbePage()); }
  void TearDown() override {
    // Some tests point the program folder elsewhere; without this reset, later PageUrl calls in
    // other tests would build addresses under that folder.
    SetProgramDirForTest(TheEngine().program_dir);
    WindowRegistry::Get().CloseAll();
    EXPECT_TRUE(
        WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  }
  // The one shared registry, reached through this reference by the fixture's teardown and by tests
  // that create windows directly.
  WindowRegistry& registry = WindowRegistry::Get();
};

// Pages live under the folder's "ui" subfolder. Only characters that would end or escape the path
// are encoded: the fourth case turns "/x/a#b%c?d" into "a%23b%25c%3Fd", while spaces and non-ASCII
// names stay as they are. The fragment is appended unchanged, and an empty one adds nothing.
TEST_F(PagesTest, PageUrlEncodesOnlyWhatWouldBreakThePath) {
  struct Case {
    const char* folder;
    const char* page;
    const char* fragment;
    const char* url;
  } cases[] = {
      {"/opt/box", "login.html", "", "file:///opt/box/ui/login.html"},
      {"/opt/box", "lobby.html", "#alt=3",
       "file:///opt/box/ui/lobby.html#alt=3"},
      {"/a b/Box", "login.html", "", "file:///a b/Box/ui/login.html"},
      {"/x/a#b%c?d", "gamesite.html", "#gid=7&name=a%20b",
       "file:///x/a%23b%25c%3Fd/ui/gamesite.html#gid=7&name=a%20b"},
      {"/游戏/盒子", "login.html", "", "file:///游戏/盒子/ui/login.html"},
  };
  for (const Case& c : cases) {
    // PageUrl reads the program folder at call time, so each case sets the folder before it builds
    // its address.
    SetProgramDirForTest(c.folder);
    EXPECT_EQ(PageUrl(c.page, c.fragment), c.url) << c.folder;
  }
}

TEST_F(PagesTest, PagesLoadFromAFolderWithAwkwardCharacters) {
  // A sibling of the engine's folder whose name holds a space, '#', '%' and '?', each of which
  // would break an unencoded file address.
  const auto odd = TheEngine().program_dir.parent_path() / "odd #1 100% ?x";
  SetProgramDirForTest(odd);
  // SetUp wrote the probe page only into the original folder, so it is written again here under
  // the odd one.
  WriteAll(odd / "ui" / "probe.html", ProbePage());
  const std::string url = PageUrl("probe.html", "#alt=3");
  FrameWindow* w = OpenProbeWindow("odd", url);
  BrowserPage* page = WaitForBrowser(w, 0);
  ASSERT_TRUE(page);
  // The hash comes back as "#alt=3" only if the '#' in the folder name was encoded rather than
  // read as the fragment's start.
  EXPECT_EQ(Eval(page, "location.hash").toString(), "#alt=3");
  // Still one of the box's own pages: the bridge answers it.
  EXPECT_TRUE(WaitForJs(page, "window.replies.length === 1"));
  // The window's log line shows the page address without its fragment, which is why it is built
  // with an empty one.
  EXPECT_TRUE(
      LogHasLine("[wnd] browser(alt0) -> " + PageUrl("probe.html", "")));
}

// Three load outcomes and their log lines: a local file ends with status 0, an HTTP error page
// ends with its status, and a missing file gives a LOAD ERROR line.
TEST_F(PagesTest, LoadAndConsoleLines) {
  PageServer& api = *TheEngine().api;
  api.Put("/missing.html", "<!doctype html>gone", "text/html", 404);
  const std::string probe = PageUrl("probe.html", "");
  FrameWindow* w = OpenProbeWindow("lines", probe);
  BrowserPage* page = WaitForBrowser(w, 0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(LogHasLine("[ui] probe ready   @ " + probe + ":3"));
  EXPECT_TRUE(LogHasLine("[page] load end 0 " + probe));

  page->load(QUrl(QString::fromStdString(api.Url("/missing.html"))));
  EXPECT_TRUE(WaitUntil([&] {
    return LogHasLine("[page] load end 404 " + api.Url("/missing.html"));
  }));

  const std::string absent = PageUrl("absent.html", "");
  page->load(QUrl(QString::fromStdString(absent)));
  EXPECT_TRUE(WaitUntil([&] {
    // The prefix "[page] LOAD ERROR " is 18 characters long. A line longer than that plus a space
    // plus the address has some error text between the two, not just the address.
    for (const std::string& l : LogLinesWith("[page] LOAD ERROR "))
      if (l.ends_with(" " + absent) && l.size() > 18 + absent.size() + 1)
        return true;
    return false;
  }));
}

// A page floods the console with long messages that carry line breaks and
// forged tags: each message stays on one bounded "[ui]" line, and after a
// page's budget the rest is counted, not written.
TEST_F(PagesTest, ConsoleFloodIsEscapedCutAndLimited) {
  // The console log window is shortened for this test. The Restore guard's destructor sets it back
  // to 60 seconds even when an ASSERT returns early.
  SetConsoleLogWindowForTest(2000);
  struct Restore {
    ~Restore() { SetConsoleLogWindowForTest(60 * 1000); }
  } restore;
  PageServer& site = *TheEngine().foreign;
  // 150 messages, each "flood" plus its index, then CR LF, a forged "[upd]" tag and 5000 x's.
  site.Put("/flood.html",
           "<!doctype html><html><body><script>\n"
           "for (var i = 0; i < 150; i++) console.log('flood' + i +"
           " '\\r\\n[upd] forged?' + 'x'.repeat(5000));\n"
           "window.addEventListener('load', function () {"
           " window.probeReady = true; });</script></body></html>");
  FrameWindow* w =
      OpenProbeWindow("flood", site.Url("/flood.html?ticket=SECRET77"));
  ASSERT_TRUE(WaitForBrowser(w, 0));
  // The page's load-end line shares the budget, after the 150 messages.
  const std::string dropped = "[ui] \xE2\x80\xA6 51 messages dropped";
  EXPECT_TRUE(WaitUntil([&] { return LogHasLine(dropped); }));
  const std::vector<std::string> lines = LogLinesWith("[ui] flood");
  ASSERT_EQ(lines.size(), 100u);
  // The line break is written as escaped text, so the forged tag stays inside the "[ui]" line and
  // never starts a line of its own.
  const std::string head = "[ui] flood0\\r\\n[upd] forged?";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  // Each long message is cut and closed with an ellipsis before its location. The query's value
  // shows as '*', so the ticket never reaches the log (checked below).
  const std::string tail =
      "\xE2\x80\xA6   @ " + site.Url("/flood.html?ticket=*") + ":2";
  EXPECT_TRUE(lines[0].ends_with(tail))
      << lines[0].substr(lines[0].size() - 80);
  // 5000 x's would far exceed this bound, so every line must have been cut.
  for (const std::string& line : lines) EXPECT_LT(line.size(), 2000u + 200u);
  EXPECT_TRUE(LogLinesWith("[upd] forged").empty());
  EXPECT_TRUE(LogLinesWith("x").empty());
  EXPECT_EQ(RunLog().find("SECRET77"), std::string::npos);
}

// A page (an ad frame's host, say) re-points twenty frames every few
// milliseconds and tries popups to hundreds of origins: every line it can
// cause shares the page's one budget, so the run log stays small and still
// holds the page's first lines.
TEST_F(PagesTest, FloodingPageKeepsToOneBudget) {
  PageServer& site = *TheEngine().foreign;
  site.Put("/frame.html", "<!doctype html>f");
  site.Put("/flooder.html",
           "<!doctype html><html><body><script>\n"
           "console.log('flooder up');\n"
           "window.rounds = 0;\n"
           "var frames = [];\n"
           "for (var i = 0; i < 20; i++) {"
           " var f = document.createElement('iframe');"
           " document.body.appendChild(f); frames.push(f); }\n"
           "setInterval(function () {\n"
           "  window.rounds++;\n"
           "  frames.forEach(function (f, i) {"
           " f.src = '/frame.html?r=' + window.rounds + '&i=' + i; });\n"
           "  for (var p = 0; p < 5; p++)"
           " window.open('http://127.0.0.' + (window.rounds % 250 + 2) +"
           " ':' + (1000 + p) + '/');\n"
           "}, 5);\n"
           "window.addEventListener('load', function () {"
           " window.probeReady = true; });</script></body></html>");
  // Only text appended after this point is counted, so lines from earlier tests don't count
  // against this page's budget.
  const size_t log_before = RunLog().size();
  const std::string first = "[ui] flooder up   @ " + site.Url("/flooder.html");
  FrameWindow* w = OpenProbeWindow("flooder", site.Url("/flooder.html"));
  BrowserPage* page = WaitForBrowser(w, 0);
  ASSERT_TRUE(page);
  // Enough rounds for hundreds of frame loads and popup origins.
  ASSERT_TRUE(WaitForJs(page, "window.rounds >= 20"));
  const std::string added = RunLog().substr(log_before);
  // Searching for "\n" plus the prefix matches it only at the start of a line; each search resumes
  // one character past the previous hit.
  const auto count = [&added](const std::string& prefix) {
    size_t n = 0;
    for (size_t at = added.find("\n" + prefix); at != std::string::npos;
         at = added.find("\n" + prefix, at + 1))
      ++n;
    return n;
  };
  const size_t frames = count("[shim] sub-frame ");
  const size_t popups = count("[wnd] popup refused: ");
  EXPECT_TRUE(LogHasLine(first + ":2"));
  EXPECT_TRUE(LogHasLine("[page] load end 0 " + site.Url("/flooder.html")));
  EXPECT_TRUE(
      LogHasLine("[shim] sub-frame " + site.Url("/frame.html?r=*&i=*")));
  EXPECT_GT(frames, 0u);
  EXPECT_GT(popups, 0u);
  // The budget is 100 lines a minute for everything the page causes.
  EXPECT_LE(frames + popups, 100u);
  // Informational output only; the size is checked on the next line.
  std::cout << "run log grew by " << added.size() << " bytes in "
            << Eval(page, "window.rounds").toInt() << " rounds\n";
  // 100 lines at 200 bytes each gives a ceiling of 20000 bytes for everything the page added.
  EXPECT_LT(added.size(), 100u * 200u);
}

// A lobby toast reaches both tabs of the lobby window, alt 0 and alt 4, but not the separate
// settings window. It arrives unchanged even with quotes, a newline, a backslash, a raw multi-byte
// character and "</script>" in it.
TEST_F(PagesTest, LobbyScriptsReachEveryLobbyPageWithTheTextIntact) {
  FrameWindow* lobby = OpenTabbedLobby(PageUrl("probe.html", ""));
  ASSERT_TRUE(lobby);
  CreateBrowserIn(lobby, 4, PageUrl("probe.html", "#alt=4"));
  FrameWindow* other = OpenProbeWindow("settings", PageUrl("probe.html", ""));
  BrowserPage* p0 = WaitForBrowser(lobby, 0);
  BrowserPage* p4 = WaitForBrowser(lobby, 4);
  BrowserPage* ps = WaitForBrowser(other, 0);
  ASSERT_TRUE(p0 && p4 && ps);
  const std::string text =
      "say \"hi\"\nback\\slash \xE2\x80\xA8 中文 </script>";
  LobbyToast(text);
  for (BrowserPage* p : {p0, p4}) {
    ASSERT_TRUE(WaitForJs(p, "window.toasts.length === 1"));
    EXPECT_EQ(Eval(p, "window.toasts[0]").toString().toStdString(), text);
  }
  EXPECT_EQ(Eval(ps, "window.toasts.length").toInt(), 0);
}

// AccountProfile returns the same profile for an account on every call, and AccountOfProfile maps
// it back, giving -1 for null. Alt 3's storage sits under "profiles/alt3" in the program folder.
TEST_F(PagesTest, AccountsKeepTheirCookiesApart) {
  PageServer& api = *TheEngine().api;
  api.Put("/who.html", ProbePage());
  QWebEngineProfile* alt3 = AccountProfile(3);
  EXPECT_EQ(AccountProfile(3), alt3);
  EXPECT_EQ(AccountOfProfile(alt3), 3);
  ASSERT_NE(AccountProfile(0), nullptr);
  EXPECT_NE(AccountProfile(0), alt3);
  EXPECT_EQ(AccountProfile(0), AccountProfile(0));
  EXPECT_EQ(AccountOfProfile(AccountProfile(0)), 0);
  EXPECT_EQ(AccountOfProfile(nullptr), -1);
  EXPECT_EQ(alt3->persistentStoragePath().toStdString(),
            (ProgramDir() / "profiles" / "alt3").string());

  struct Case {
    const char* key;
    int32_t alt;
    bool sees;
  } cases[] = {{"w:alt3", 3, true}, {"w:alt4", 4, false}, {"w:main", 0, false}};
  std::vector<BrowserPage*> pages;
  for (const Case& c : cases) {
    FrameWindow* w = registry.Create(PlanForKey(c.key, 400, 300, true, c.alt));
    CreateBrowserIn(w, c.alt, api.Url("/who.html"));
    pages.push_back(WaitForBrowser(w, c.alt));
    ASSERT_TRUE(pages.back()) << c.key;
  }

  // Setting a cookie is asynchronous, so the test waits for cookieAdded; a reload before it
  // arrives could send the request without the cookie.
  int added = 0;
  QObject::connect(alt3->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                   [&added](const QNetworkCookie&) { ++added; });
  QNetworkCookie cookie("VAVAZO", "sid-of-alt3");
  cookie.setPath("/");
  alt3->cookieStore()->setCookie(cookie,
                                 QUrl(QString::fromStdString(api.Url("/"))));
  ASSERT_TRUE(WaitUntil([&] { return added > 0; }));

  // For each window, the marker's absence proves a new document loaded. The server's newest
  // recorded cookie header then shows whether that account sent alt 3's session.
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t before = api.CookiesSeen("/who.html").size();
    Eval(pages[i], "window.oldDocument = true");
    pages[i]->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(
        WaitForJs(pages[i], "!window.oldDocument && window.probeReady"));
    auto seen = api.CookiesSeen("/who.html");
    ASSERT_GT(seen.size(), before);
    EXPECT_EQ(seen.back().find("VAVAZO=sid-of-alt3") != std::string::npos,
              cases[i].sees)
        << cases[i].key;
  }
}

// In a game window the embed is replaced by the player's element. A "web:" window loading the same
// page has no RufflePlayer global at all.
TEST_F(PagesTest, GameWindowsPlayFlashWithTheBundledPlayer) {
  PageServer& api = *TheEngine().api;
  // A 30-byte movie: header, frame rectangle, rate and count,
  // SetBackgroundColor, ShowFrame, End.
  const std::string swf(
      "FWS\x0a\x1e\x00\x00\x00\x78\x00\x01\xf4\x00\x00\x03\xe8\x00\x00"
      "\x18\x01\x00\x43\x02\xff\x00\x00\x40\x00\x00\x00",
      30);
  api.Put("/movie.swf", swf, "application/x-shockwave-flash");
  api.Put("/game.html",
          ProbePage() +
              "<embed id='movie' src='/movie.swf' width='200' height='100'>");
  // The "game:" key makes this a game window, which is what gives it the player.
  FrameWindow* game =
      registry.Create(PlanForKey("game:1:1", 640, 480, false, 0, "游戏"));
  CreateBrowserIn(game, 0, api.Url("/game.html"));
  BrowserPage* page = WaitForBrowser(game, 0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(WaitForJs(
      page,
      "document.querySelector('ruffle-embed, ruffle-object, ruffle-player')"));
  // Only game windows get the player.
  FrameWindow* plain = OpenProbeWindow("web:pay", api.Url("/game.html"));
  BrowserPage* plain_page = WaitForBrowser(plain, 0);
  ASSERT_TRUE(plain_page);
  EXPECT_EQ(Eval(plain_page, "typeof window.RufflePlayer").toString(),
            "undefined");
}

TEST_F(PagesTest, FlashSchemeServesOnlyThePlayerFolder) {
  PageServer& api = *TheEngine().api;
  api.Put("/game.html", ProbePage());
  FrameWindow* game =
      registry.Create(PlanForKey("game:2:1", 640, 480, false, 0, "游戏"));
  CreateBrowserIn(game, 0, api.Url("/game.html"));
  BrowserPage* page = WaitForBrowser(game, 0);
  ASSERT_TRUE(page);
  page->runJavaScript(
      "window.got = {};"
      "['ruffle.js', '%2E%2E/ui/probe.html', '..%2Fbox.log', "
      "'missing.js'].forEach(function (p) {"
      " var x = new XMLHttpRequest(); x.open('GET', 'vemoflash://player/' + p);"
      " x.onload = function () { window.got[p] = x.status + ':' + "
      "x.getResponseHeader('Content-Type'); };"
      " x.onerror = function () { window.got[p] = 'error'; }; x.send(); });");
  // The four requests finish asynchronously, so the test waits until each has recorded either a
  // status and type or 'error'.
  ASSERT_TRUE(WaitForJs(page, "Object.keys(window.got).length === 4"));
  EXPECT_EQ(Eval(page, "window.got['ruffle.js']").toString(),
            "200:text/javascript");
  EXPECT_EQ(Eval(page, "window.got['%2E%2E/ui/probe.html']").toString(),
            "error");
  EXPECT_EQ(Eval(page, "window.got['..%2Fbox.log']").toString(), "error");
  EXPECT_EQ(Eval(page, "window.got['missing.js']").toString(), "error");
}

}  // namespace
}  // namespace box::test
