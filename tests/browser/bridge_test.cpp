// SPDX-License-Identifier: MIT
// The script bridge against the real engine: vemoHost's argument rules,
// replies with awkward text, the sender check, sub-frames and the
// compatibility script.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "base/json_text.h"
#include "base/reply.h"
#include "browser/bridge.h"
#include "browser/browser_page.h"
#include "browser/browser_resources.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "state/site_config.h"
#include "tests/browser/engine_env.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

// One call as the handler saw it: the route ("call", "$win" or "$open"), the call id and two
// strings; the defaulted == lets whole vectors be compared.
struct Routed {
  std::string route;
  int32_t id;
  std::string a, b;
  bool operator==(const Routed&) const = default;
};

// Lets gtest print a Routed in failure messages.
std::ostream& operator<<(std::ostream& os, const Routed& r) {
  return os << r.route << "(" << r.id << ", \"" << r.a << "\", \"" << r.b
            << "\")";
}

class BridgeTest : public ::testing::Test {
 protected:
  // Serves the probe page and installs a handler that records calls in routed, then answers every
  // call, recorded or not, as unknown, so the page always gets an error reply.
  void SetUp() override {
    PutUiPage("probe.html", ProbePage());
    SetBridgeHandler([this](BridgeCall call) {
      // For $win the whole data is kept in a.
      if (call.command == "$win") {
        routed.push_back({call.command, call.call_id, call.data, ""});
      } else if (call.command == "$open") {
        // $open data is a name, a newline, then JSON; without a newline b becomes "{}", so "game"
        // is recorded as ("game", "{}") and "web\n" as ("web", "").
        const size_t lf = call.data.find('\n');
        routed.push_back(
            {call.command, call.call_id, call.data.substr(0, lf),
             lf == std::string::npos ? "{}" : call.data.substr(lf + 1)});
      } else if (call.command.empty() || call.command[0] != '$') {
        routed.push_back({"call", call.call_id, call.command, call.data});
      }
      AnswerAsUnknown(std::move(call));
    });
  }
  // Puts the default handler back so the lambda holding this is not called after the fixture goes,
  // then closes every window and waits until the registry is empty, so the next test starts with
  // none.
  void TearDown() override {
    SetBridgeHandler(AnswerAsUnknown);
    WindowRegistry::Get().CloseAll();
    EXPECT_TRUE(
        WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  }

  // What the script made the bridge route, up to a closing marker call.
  std::vector<Routed> RoutedBy(BrowserPage* page, const QString& script) {
    // The script is followed by a $win call with id 0 as a marker; waiting until it is the last
    // entry relies on calls being routed in the order the page made them.
    routed.clear();
    page->runJavaScript(script + ";vemoHost.win('--marker--');");
    Routed marker{"$win", 0, "--marker--", ""};
    EXPECT_TRUE(
        WaitUntil([&] { return !routed.empty() && routed.back() == marker; }));
    std::vector<Routed> out = routed;
    // Drops the marker itself.
    if (!out.empty()) out.pop_back();
    return out;
  }

  // A probe page whose own early call has been answered already, so that
  // only the test's calls are routed from then on.
  BrowserPage* OpenProbe(const std::string& url) {
    // Null when the window or its page did not come up, or the early reply never arrived.
    FrameWindow* w = OpenProbeWindow("bridge", url);
    BrowserPage* page = w ? WaitForBrowser(w, 0) : nullptr;
    if (page && !WaitForJs(page, "window.replies.length >= 1")) return nullptr;
    return page;
  }

  // Filled by the handler, cleared by RoutedBy.
  std::vector<Routed> routed;
};

TEST_F(BridgeTest, HostExistsBeforeThePageScriptsAndQueuesEarlyCalls) {
  BrowserPage* page = OpenProbe(PageUrl("probe.html", ""));
  ASSERT_TRUE(page);
  // The probe page records the type of vemoHost as seen when its own scripts started.
  EXPECT_EQ(Eval(page, "window.hostAtStart").toString(), "object");
  // The call made while the channel was still connecting was answered.
  ASSERT_TRUE(WaitForJs(page, "window.replies.length === 1"));
  // The early call carried id 1 and got the unknown-command error.
  EXPECT_EQ(Eval(page, "window.replies[0].id").toInt(), 1);
  EXPECT_FALSE(Eval(page, "window.replies[0].ok").toBool());
  EXPECT_EQ(Eval(page, "window.replies[0].data").toString().toStdString(),
            ErrorReply("未实现：early"));
  // The host has exactly these four members, in this order.
  EXPECT_EQ(Eval(page, "Object.keys(vemoHost).join()").toString(),
            "call,win,frame,open");
}

TEST_F(BridgeTest, AwkwardTextComesBackIdentical) {
  BrowserPage* page = OpenProbe(PageUrl("probe.html", ""));
  ASSERT_TRUE(page);
  ASSERT_TRUE(WaitForJs(page, "window.replies.length === 1"));
  // Quotes, backslashes, CR and LF, the U+2028 and U+2029 separators, Chinese text, a closing
  // script tag, a tab and single quotes: each must arrive as the command and come back unchanged
  // inside the error text.
  const std::string names[] = {
      "quote\"d",  "back\\slash",
      "cr\rlf\n",  "line\xE2\x80\xA8sep\xE2\x80\xA9par",
      "中文命令",  "</script><script>alert(1)</script>",
      "tab\there", "'single'"};
  // Ids start at 100, apart from the early call's id 1.
  int id = 100;
  for (const std::string& name : names) {
    // JsonQuoteForScript turns the name into a string literal that can be pasted into the script.
    const QString js =
        QString("vemoHost.call(%1, %2, '{}')")
            .arg(id)
            .arg(QString::fromStdString(JsonQuoteForScript(name)));
    page->runJavaScript(js);
    const QString got = QString(
                            "window.replies.length && "
                            "window.replies[window.replies.length-1].id === %1")
                            .arg(id);
    // Waits for the reply with this id, so the checks below read this call's reply and not an
    // earlier one.
    ASSERT_TRUE(WaitForJs(page, got)) << name;
    EXPECT_EQ(Eval(page, "window.replies[window.replies.length-1].data")
                  .toString()
                  .toStdString(),
              ErrorReply("未实现：" + name));
    // The reply data must also parse as JSON whose msg is the same text.
    EXPECT_EQ(
        Eval(page,
             "JSON.parse(window.replies[window.replies.length-1].data).msg")
            .toString()
            .toStdString(),
        "未实现：" + name);
    ++id;
  }
}

// From the table: fewer than three arguments or an empty command route nothing; the id takes
// leading digits after spaces (" -7x" gives -7), truncates fractions toward zero, maps true to 1
// and non-numbers to 0, wraps the number 4294967295 to -1 and clamps the string "99999999999" to
// 2147483647; data is kept only for strings and the integer 5, and objects, arrays, null,
// undefined and 2.5 give empty data; a numeric command 42 becomes "42".
TEST_F(BridgeTest, ArgumentRules) {
  BrowserPage* page = OpenProbe(PageUrl("probe.html", ""));
  ASSERT_TRUE(page);
  struct Case {
    const char* script;
    std::vector<Routed> expected;
  } cases[] = {
      {"vemoHost.call(1, 'cmd')", {}},
      {"vemoHost.call()", {}},
      {"vemoHost.call(1, '', '{}')", {}},
      {"vemoHost.call(7, 'home', '{}')", {{"call", 7, "home", "{}"}}},
      {"vemoHost.call('12', 'cmd', {a: 1})", {{"call", 12, "cmd", ""}}},
      {"vemoHost.call(' -7x', 'cmd', 5)", {{"call", -7, "cmd", "5"}}},
      {"vemoHost.call(3.9, 'cmd', 2.5)", {{"call", 3, "cmd", ""}}},
      {"vemoHost.call(-3.9, 'cmd', null)", {{"call", -3, "cmd", ""}}},
      {"vemoHost.call(true, 'cmd', undefined)", {{"call", 1, "cmd", ""}}},
      {"vemoHost.call('x', 'cmd', [1])", {{"call", 0, "cmd", ""}}},
      {"vemoHost.call(4294967295, 'cmd', '')", {{"call", -1, "cmd", ""}}},
      {"vemoHost.call('99999999999', 'cmd', '')",
       {{"call", 2147483647, "cmd", ""}}},
      {"vemoHost.call(1, 42, 'd')", {{"call", 1, "42", "d"}}},
      {"vemoHost.win()", {}},
      {"vemoHost.win('min')", {{"$win", 0, "min", ""}}},
      {"vemoHost.win({})", {{"$win", 0, "", ""}}},
      // The drag band's height stays in the bridge (see the next test).
      {"vemoHost.frame('36')", {}},
      {"vemoHost.open()", {}},
      {"vemoHost.open('game')", {{"$open", 0, "game", "{}"}}},
      {"vemoHost.open('game', '{\"a\":\"x\\ny\"}')",
       {{"$open", 0, "game", "{\"a\":\"x\ny\"}"}}},
      {"vemoHost.open('web', '')", {{"$open", 0, "web", ""}}},
      {"vemoHost.call(5, '$bogus', 'x')", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoutedBy(page, c.script), c.expected) << c.script;
  }
  // call gives the page script nothing back; answers only come through the replies.
  EXPECT_EQ(Eval(page, "typeof vemoHost.call(1)").toString(), "undefined");
}

// frame reads a leading integer after spaces: " 12px" gives 12, "abc" gives 0 and the number 48
// gives 48. RoutedBy's marker wait lets each frame call take effect before the height is read.
TEST_F(BridgeTest, FrameSetsTheCaptionHeight) {
  BrowserPage* page = OpenProbe(PageUrl("probe.html", ""));
  ASSERT_TRUE(page);
  FrameWindow* w = page->window();
  RoutedBy(page, "vemoHost.frame('36')");
  EXPECT_EQ(w->caption_height(), 36);
  RoutedBy(page, "vemoHost.frame(' 12px')");
  EXPECT_EQ(w->caption_height(), 12);
  RoutedBy(page, "vemoHost.frame('abc')");
  EXPECT_EQ(w->caption_height(), 0);
  RoutedBy(page, "vemoHost.frame(48)");
  EXPECT_EQ(w->caption_height(), 48);
}

// A page served from the API origin counts as trusted, so its early call is answered.
TEST_F(BridgeTest, PagesOfTheApiOriginMayCall) {
  TheEngine().api->Put("/probe.html", ProbePage());
  BrowserPage* page = OpenProbe(TheEngine().api->Url("/probe.html"));
  ASSERT_TRUE(page);
  EXPECT_TRUE(WaitForJs(page, "window.replies.length === 1"));
}

// A page from the foreign server gets its first call logged as dropped, with its origin in the
// line.
TEST_F(BridgeTest, ForeignPagesCannotReachNativeCode) {
  PageServer& foreign = *TheEngine().foreign;
  foreign.Put("/probe.html", ProbePage());
  BrowserPage* page =
      WaitForBrowser(OpenProbeWindow("bridge", foreign.Url("/probe.html")), 0);
  ASSERT_TRUE(page);
  const std::string line =
      "[wnd] bridge call from untrusted origin dropped: " + foreign.Origin();
  ASSERT_TRUE(WaitUntil([&] { return LogHasLine(line); }));
  routed.clear();
  // The same page's later calls are dropped too (and logged once). The
  // script's value comes back through the page's one ordered channel after
  // its calls, and what they would have queued has run after that.
  ASSERT_TRUE(Eval(page,
                   "vemoHost.call(2, 'alt', '{}'); vemoHost.win('close');"
                   "vemoHost.open('game', '{}'); true")
                  .toBool());
  // Runs anything the dropped calls could have queued before checking.
  ASSERT_TRUE(PassQueuedEvents());
  EXPECT_TRUE(routed.empty());
  EXPECT_EQ(Eval(page, "window.replies.length").toInt(), 0);
  // The window is still there, so win('close') was not acted on.
  EXPECT_TRUE(page->window() != nullptr);
  // Counts lines that match exactly, so only one drop line is allowed for all the page's calls.
  size_t count = 0;
  for (const std::string& l : LogLinesWith("[wnd] bridge call from untrusted"))
    count += l == line;
  EXPECT_EQ(count, 1u);
}

// A trusted page makes a call and then goes to another site before the
// answer comes: the answer (and any lobby script) must not run there.
TEST_F(BridgeTest, RepliesReachOnlyTheDocumentThatCalled) {
  TheEngine().api->Put("/probe.html", ProbePage());
  PageServer& foreign = *TheEngine().foreign;
  foreign.Put("/away.html", ProbePage());
  BrowserPage* page = OpenProbe(TheEngine().api->Url("/probe.html"));
  ASSERT_TRUE(page);
  // Each document carries a 32-character token, and replies are bound to it.
  const std::string doc =
      Eval(page, "window.__vemoDoc").toString().toStdString();
  ASSERT_EQ(doc.size(), 32u);

  // A reply for id 41 bound to this document is sent at once, followed by a lobby script; both
  // reach the page.
  MakeBridgeReply(page, 41, doc)(true, "{\"own\":1}");
  page->RunScript("window.lobbyActive(6)");
  EXPECT_TRUE(WaitForJs(page, "window.replies.some(r => r.id === 41)"));
  EXPECT_TRUE(WaitForJs(page, "window.actives.join() === '6'"));

  // Made for the old document, before the navigation.
  const Reply late = MakeBridgeReply(page, 42, doc);
  page->load(QUrl(QString::fromStdString(foreign.Url("/away.html"))));
  ASSERT_TRUE(WaitUntil([&] {
    return page->url().toString().endsWith("/away.html") &&
           Eval(page, "window.probeReady === true").toBool();
  }));
  // The new document has a different token.
  EXPECT_NE(Eval(page, "window.__vemoDoc").toString().toStdString(), doc);
  // Both this late reply and the lobby script below must be dropped, each logging the dropped
  // line, hence the count of 2.
  late(true, "{\"user\":\"secret\"}");
  page->RunScript("window.lobbyActive(7)");
  const std::string dropped =
      "[wnd] reply for a page that navigated away dropped";
  EXPECT_TRUE(WaitUntil([&] {
    size_t count = 0;
    for (const std::string& l : LogLinesWith(dropped)) count += l == dropped;
    return count == 2;
  }));
  EXPECT_EQ(Eval(page, "window.replies.length").toInt(), 0);
  EXPECT_EQ(Eval(page, "window.actives.length").toInt(), 0);
  // The foreign document cannot take the token's place either.
  EXPECT_EQ(Eval(page,
                 "try { window.__vemoDoc = 'x'; Object.defineProperty(window,"
                 " '__vemoDoc', {get: function () { return 'x'; }}); } "
                 "catch (e) {} window.__vemoDoc === 'x'")
                .toBool(),
            false);
}

// The page goes while a reply and a lobby script are still running in it:
// the engine page's destructor hands their callbacks an empty result after
// the box's page object is gone, and they must not reach it (nor take the
// teardown for a navigation). A reply that comes later finds nothing.
TEST_F(BridgeTest, PageTornDownWithScriptsUnderWayIsNotReached) {
  BrowserPage* page = OpenProbe(PageUrl("probe.html", ""));
  ASSERT_TRUE(page);
  const std::string doc =
      Eval(page, "window.__vemoDoc").toString().toStdString();
  const std::string dropped =
      "[wnd] reply for a page that navigated away dropped";
  // Only drop lines added after this point are counted.
  const size_t dropped_before = LogLinesWith(dropped).size();

  const Reply reply = MakeBridgeReply(page, 43, doc);
  reply(true, "{}");
  page->RunScript("window.lobbyActive(8)");
  // The QPointer turns null once the engine page is deleted.
  const QPointer<QWebEnginePage> gone(page);
  // Torn down before the event loop can bring the scripts' results.
  WindowRegistry::Get().Destroy(page->window());
  // Delivers pending deferred deletes now, before the scripts' results can come back.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(gone.isNull());
  // A reply called after teardown must log no drop line, just as the teardown itself must not.
  reply(true, "{}");
  EXPECT_EQ(LogLinesWith(dropped).size(), dropped_before);
}

TEST_F(BridgeTest, FileOutsideTheUiFolderIsForeign) {
  WriteAll(TheEngine().program_dir / "other" / "probe.html", ProbePage());
  BrowserPage* page = WaitForBrowser(
      OpenProbeWindow(
          "bridge",
          "file://" +
              (TheEngine().program_dir / "other" / "probe.html").string()),
      0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(WaitUntil([] {
    return !LogLinesWith(
                "[wnd] bridge call from untrusted origin dropped: file://")
                .empty();
  }));
  EXPECT_EQ(Eval(page, "window.replies.length").toInt(), 0);
}

TEST_F(BridgeTest, SubFramesGetTheCompatibilityScriptButNoHost) {
  PageServer& api = *TheEngine().api;
  PageServer& foreign = *TheEngine().foreign;
  // The inner page posts the types of vemoHost and findLast to its parent.
  foreign.Put("/inner.html",
              "<!doctype html><script>parent.postMessage({"
              "host: typeof window.vemoHost,"
              "findLast: typeof [].findLast"
              "}, '*');</script>");
  // The outer page, on the API origin, keeps the last message it receives in window.framed.
  api.Put("/outer.html", ProbePage() +
                             "<script>window.framed = null;"
                             "window.addEventListener('message', function (e) "
                             "{ window.framed = e.data; });"
                             "</script><iframe src='" +
                             foreign.Url("/inner.html") + "'></iframe>");
  FrameWindow* w = OpenProbeWindow("frames", api.Url("/outer.html"));
  BrowserPage* page = WaitForBrowser(w, 0);
  ASSERT_TRUE(page);
  ASSERT_TRUE(WaitForJs(page, "window.framed"));
  // The engine has every member of the compatibility script already, so in
  // this engine the script shows only in how it is injected; its members'
  // behaviour is checked in CompatibilityMembersBehave.
  EXPECT_TRUE(page->scripts().find("vemo-compat").value(0).runsOnSubFrames());
  // The host script is injected only into the main frame.
  EXPECT_FALSE(page->scripts().find("vemo-host").value(0).runsOnSubFrames());
  EXPECT_EQ(Eval(page, "window.framed.host").toString(), "undefined");
  EXPECT_EQ(Eval(page, "window.framed.findLast").toString(), "function");
  // The compatibility script logs each sub-frame it runs in.
  EXPECT_TRUE(LogHasLine("[shim] sub-frame " + foreign.Url("/inner.html")));
  EXPECT_EQ(Eval(page, "typeof window.vemoHost").toString(), "object");
}

// The compatibility script's members, checked in a page where they have
// been removed first (the engine has all of them itself).
TEST_F(BridgeTest, CompatibilityMembersBehave) {
  BrowserPage* page = OpenProbe(PageUrl("probe.html", ""));
  ASSERT_TRUE(page);
  const QString compat = BrowserResource("compat.js");
  ASSERT_FALSE(compat.isEmpty());
  // Deletes the listed members, keeping the Array ones as orig_* first, and runs the compatibility
  // script in the same evaluation so it sees them missing.
  page->runJavaScript(
      "(function(){var AP=Array.prototype,SP=String.prototype;"
      "['values','keys','entries','flat','flatMap','at','findLast','"
      "findLastIndex']"
      ".forEach(function(k){window['orig_'+k]=AP[k];delete AP[k];});"
      "['at','trimStart','trimEnd','replaceAll','matchAll'].forEach(function(k)"
      "{delete SP[k];});"
      "delete Object.fromEntries;delete Object.hasOwn;delete "
      "Promise.allSettled;"
      "delete Promise.any;})();" +
      compat);
  struct Case {
    const char* expression;
    const char* expected;  // JSON of the result
  } cases[] = {
      {"Array.from([5,6].values())", "[5,6]"},
      {"Array.from([5,6].keys())", "[0,1]"},
      {"Array.from([5,6].entries())", "[[0,5],[1,6]]"},
      {"(function(){var i=[1].values();return i[Symbol.iterator]()===i;})()",
       "true"},
      {"[1,[2,[3,[4]]]].flat()", "[1,2,[3,[4]]]"},
      {"[1,[2,[3,[4]]]].flat(2)", "[1,2,3,[4]]"},
      {"[1,[2]].flat(NaN)", "[1,[2]]"},
      {"[1,2].flatMap(function(x){return [x,[x]];})", "[1,[1],2,[2]]"},
      {"[[1,2,3].at(-1),[1,2,3].at(1.7),[1,2,3].at(NaN),[1].at(5)===undefined]",
       "[3,2,1,true]"},
      {"[[1,2,3,2].findLast(function(x){return "
       "x<3;}),[1].findLastIndex(function(){return false;})]",
       "[2,-1]"},
      {"['abc'.at(-1),'  x '.trimStart(),' x  "
       "'.trimEnd(),'a.b.c'.replaceAll('.','-')]",
       "[\"c\",\"x \",\" x\",\"a-b-c\"]"},
      {"'a1b22'.matchAll(/\\d+/).map(function(m){return m[0];})",
       "[\"1\",\"22\"]"},
      {"'a.b.c'.matchAll('.').length", "2"},
      {"'ab'.matchAll(/x*/).length", "3"},
      {"Object.fromEntries([['a',1],['b',2]])", "{\"a\":1,\"b\":2}"},
      {"[Object.hasOwn({a:1},'a'),Object.hasOwn({},'toString')]",
       "[true,false]"},
      {"Object.keys(Array.prototype).concat(Object.keys(String.prototype))",
       "[]"},
      {"Object.getOwnPropertyDescriptor(Array.prototype,'at').writable",
       "true"},
      {"window.orig_values === Array.prototype.values", "false"},
  };
  // Each result is turned into JSON inside the page and compared as text.
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(page, QString("JSON.stringify(%1)").arg(c.expression))
                  .toString()
                  .toStdString(),
              c.expected)
        << c.expression;
  }
  // The promise results come later, so they are stored on window and waited for.
  page->runJavaScript(
      "Promise.allSettled([Promise.resolve(1),Promise.reject(2)]).then("
      "function(r){window.settled=JSON.stringify(r);});"
      "Promise.any([Promise.reject(1),Promise.resolve(2)]).then(function(v){"
      "window.anyOk=v;});"
      "Promise.any([]).catch(function(e){window.anyErr=e.message;});");
  ASSERT_TRUE(
      WaitForJs(page, "window.settled && window.anyOk && window.anyErr"));
  EXPECT_EQ(Eval(page, "window.settled").toString(),
            "[{\"status\":\"fulfilled\",\"value\":1},{\"status\":\"rejected\","
            "\"reason\":2}]");
  EXPECT_EQ(Eval(page, "window.anyOk").toInt(), 2);
  EXPECT_EQ(Eval(page, "window.anyErr").toString(),
            "All promises were rejected");
  // Members the engine has stay untouched.
  EXPECT_TRUE(
      Eval(page, "String(Array.prototype.map).indexOf('[native code]') >= 0")
          .toBool());
}

TEST(BridgeText, ResolveScriptQuotesTheDataAsOneStringLiteral) {
  EXPECT_EQ(ResolveScript(7, true, "{\"code\":0}"),
            "if(window.__vemoResolve)window.__vemoResolve(7,true,\"{"
            "\\\"code\\\":0}\");");
  EXPECT_EQ(
      ResolveScript(-1, false,
                    "a\xE2\x80\xA8"
                    "b"),
      "if(window.__vemoResolve)window.__vemoResolve(-1,false,\"a\\u2028b\");");
}

// The engine drops a scheme's default port from a page's address, so an API
// base that writes it out still names the pages the bridge answers.
TEST(BridgeText, TrustedUrlsAreTheApiOriginsAndTheUiFolder) {
  // From the table: scheme, host (case-insensitively) and port must match the API base, with
  // default ports treated as written or left out; the path does not count, an empty base trusts
  // nothing and a data: URL is never trusted.
  struct Case {
    const char* api_base;
    const char* url;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:18765", "http://127.0.0.1:18765/lobby", true},
      {"http://api.example:80/boxapi", "http://api.example/lobby", true},
      {"https://api.example", "https://api.example:443/x", true},
      {"http://API.example", "http://api.example/x", true},
      {"http://api.example", "https://api.example/x", false},
      {"http://api.example", "http://api.example:8080/x", false},
      {"http://api.example", "http://other.example/x", false},
      {"", "http://api.example/x", false},
      {"http://api.example", "data:text/html,x", false},
  };
  // The global site config is changed per case and restored at the end.
  const std::string saved = g_site.api_base;
  for (const Case& c : cases) {
    g_site.api_base = c.api_base;
    EXPECT_EQ(IsTrustedBridgeUrl(QUrl(QString::fromUtf8(c.url))), c.trusted)
        << c.api_base << " " << c.url;
  }
  g_site.api_base = saved;
}

}  // namespace
}  // namespace box::test
