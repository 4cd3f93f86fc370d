// SPDX-License-Identifier: MIT
// The pace script of game windows against the real engine: a page told it
// is behind gets its animation frames by timer (its requestAnimationFrame
// ids are then the script's own, negative ones) while its timers run on,
// its frames follow it, a movie behind still runs every one of its frames,
// a frame cannot pace the page around it, and the picture quality kept for
// the game id reaches the Flash player's config.
#include "browser/game_pace.h"

#include <gtest/gtest.h>

#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "state/prefs.h"
#include "tests/browser/engine_env.h"
#include "tests/support/engine_support.h"
#include "tools/swf/swf_writer.h"

namespace box::test {
namespace {

// Counts its animation frames and 50 ms timer ticks; holds a frame of the
// same origin that does the same and counts the pace it hears from the page
// around it.
constexpr char kPacePage[] =
    R"(<!doctype html><html><body>
<iframe id="inner" src="pace_inner.html"></iframe>
<script>
window.rafs=0;window.ticks=0;window.fromInner=0;
(function f(){rafs++;requestAnimationFrame(f);})();
setInterval(function(){ticks++;},50);
addEventListener('message',function(e){if(e.source!==window)fromInner++;});
function paced(w){var id=w.requestAnimationFrame(function(){});w.cancelAnimationFrame(id);return id<0;}
window.probeReady=true;
</script></body></html>)";
constexpr char kInnerPage[] =
    R"(<!doctype html><html><body><script>
window.rafs=0;(function f(){rafs++;requestAnimationFrame(f);})();
window.fromParent=0;
addEventListener('message',function(e){if(e.source===parent&&e.data.vemoPace)fromParent++;});
function hostile(){setTimeout(function(){
  parent.postMessage({vemoPace:[true,true]},'*');
  postMessage({vemoPace:[true,true]},'*');},0);return true;}
</script></body></html>)";

class GamePaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ResetBox());
    PutUiPage("pace.html", kPacePage);
    PutUiPage("pace_inner.html", kInnerPage);
  }
  void TearDown() override {
    g_prefs.game_quality.clear();
    EXPECT_TRUE(ResetBox());
  }
  // Opens the game page and waits until its load has finished (the box
  // tells a loaded page its pace) and the frame inside has heard the pace
  // from the page around it: what a test says to the page comes after.
  BrowserPage* OpenGame(const std::string& key) {
    FrameWindow* w = OpenProbeWindow(key, PageUrl("pace.html", ""), false);
    if (!w) return nullptr;
    BrowserPage* page = WaitForBrowser(w, 0);
    if (!page || !WaitUntil([page] { return !page->isLoading(); }) ||
        !WaitForJs(page,
                   "document.getElementById('inner').contentWindow"
                   ".fromParent>=1"))
      return nullptr;
    return page;
  }
};

TEST_F(GamePaceTest, BehindItDrawsByTimerAndItsTimersRunOn) {
  BrowserPage* page = OpenGame("game:5:1");
  ASSERT_NE(page, nullptr);
  const QString inner = "document.getElementById('inner').contentWindow";
  EXPECT_EQ(Eval(page, "paced(window)"), false);

  SetGamePace(page, true, false);
  EXPECT_TRUE(GamePaced(page));
  ASSERT_TRUE(WaitForJs(page, "paced(window)"));
  // The frame inside hears it from the page around it.
  ASSERT_TRUE(WaitForJs(page, "paced(" + inner + ")"));
  Eval(page, "rafs=0;ticks=0;window.from=performance.now();true");
  ASSERT_TRUE(WaitForJs(page, "ticks>=30"));
  const double rafs = Eval(page, "rafs").toDouble();
  const double ms = Eval(page, "performance.now()-from").toDouble();
  // Without a movie, one frame per 333 ms (a frame already asked for comes
  // once).
  EXPECT_LE(rafs, ms / 300 + 2) << rafs << " frames in " << ms << " ms";
  EXPECT_GE(rafs, 1);

  SetGamePace(page, false, false);
  ASSERT_TRUE(WaitForJs(page, "!paced(window)"));
  ASSERT_TRUE(WaitForJs(page, "!paced(" + inner + ")"));
  Eval(page, "rafs=0;true");
  EXPECT_TRUE(WaitForJs(page, "rafs>=30"));
}

// A looping movie of two frames at `fps` that calls the page's vemoFrame()
// from each frame.
std::string CountingMovie(int fps) {
  using namespace swf;
  Avm1 call;
  call.Push("vemoFrame")
      .Push(1)  // ExternalInterface.call's one argument, the name
      .GetVar("flash")
      .Push("external")
      .Op(Avm1::kGetMember)
      .Push("ExternalInterface")
      .Op(Avm1::kGetMember)
      .Push("call")
      .Op(Avm1::kCallMethod)
      .Op(Avm1::kPop);
  const std::string frame =
      Tag(tag::kDoAction, call.Finish()) + Tag(tag::kShowFrame, {});
  return Movie(8, 200, 100, fps, 2, frame + frame + Tag(tag::kEnd, {}));
}

// The player runs at most five of its frames per animation frame: a game
// behind must still get all of its frames, at the common rates and at 60,
// and catch up on them after its page stalled (400 ms of every second).
TEST_F(GamePaceTest, AMovieBehindRunsEveryFrame) {
  PageServer& api = *TheEngine().api;
  struct Case {
    int fps;
    bool stalls;
  };
  for (const Case c : {Case{30, false}, Case{60, false}, Case{60, true}}) {
    const int fps = c.fps;
    SCOPED_TRACE(testing::Message() << fps << " fps, stalls " << c.stalls);
    const std::string movie = "/count" + std::to_string(fps) + ".swf";
    api.Put(movie, CountingMovie(fps), "application/x-shockwave-flash");
    const std::string html =
        "/count" + std::to_string(fps) + (c.stalls ? "s" : "") + ".html";
    api.Put(
        html,
        "<!doctype html><html><body><script>window.frames_=0;"
        "function vemoFrame(){frames_++;}"
        "function paced(){var id=requestAnimationFrame(function(){});"
        "cancelAnimationFrame(id);return id<0;}window.probeReady=true;</script>"
        "<embed src='" +
            movie +
            "' width='200' height='100'>"
            "</body></html>");
    FrameWindow* game = OpenProbeWindow("game:7:1", api.Url(html), false);
    ASSERT_NE(game, nullptr);
    BrowserPage* page = WaitForBrowser(game, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForJs(page, "frames_>=10")) << "the movie does not call";
    SetGamePace(page, true, false);
    ASSERT_TRUE(WaitForJs(page, "paced()"));
    if (c.stalls) {
      Eval(page,
           "setInterval(function(){var t=performance.now();"
           "while(performance.now()-t<400){}},1000);true");
    }
    Eval(page, "frames_=0;window.from=performance.now();true");
    ASSERT_TRUE(WaitForJs(page, "frames_>=" + QString::number(3 * fps)));
    const double frames = Eval(page, "frames_").toDouble();
    const double ms = Eval(page, "performance.now()-from").toDouble();
    // The frames of a stall just before the count may not be handed out
    // yet.
    const double owed = c.stalls ? 400 : 0;
    EXPECT_GE(frames * 1000 / (ms - owed), 0.9 * fps)
        << frames << " frames in " << ms << " ms";
    WindowRegistry::Get().CloseAll();
    ASSERT_TRUE(
        WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  }
}

TEST_F(GamePaceTest, AFrameCannotPaceThePageAroundIt) {
  BrowserPage* page = OpenGame("game:5:1");
  ASSERT_NE(page, nullptr);
  const QString inner = "document.getElementById('inner').contentWindow";
  // The frame says "behind" to the page around it, and to itself.
  ASSERT_EQ(Eval(page, inner + ".hostile()"), true);
  ASSERT_TRUE(WaitForJs(page, "fromInner>=1"));
  EXPECT_EQ(Eval(page, "paced(window)"), false);
  // Its own pace is its own affair.
  EXPECT_TRUE(WaitForJs(page, "paced(" + inner + ")"));
  EXPECT_FALSE(GamePaced(page));
}

TEST_F(GamePaceTest, QualityOfTheGameIdReachesThePlayer) {
  g_prefs.game_quality[5] = "low";
  BrowserPage* page = OpenGame("game:5:1");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Eval(page, "RufflePlayer.config.quality"), "low");
  BrowserPage* other = OpenGame("game:6:1");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(
      Eval(other,
           "String((window.RufflePlayer&&RufflePlayer.config||{}).quality)"),
      "undefined");
  EXPECT_EQ(GameQuality(5), "low");
  EXPECT_EQ(GameQuality(6), "");
}

}  // namespace
}  // namespace box::test
