// SPDX-License-Identifier: MIT
// The update status line of the real lobby page: the words it shows for
// each status the box sends, text from outside kept as text, what a click
// on the line does in each state, and the lobby around it in narrow
// windows.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_text.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/lobby_page.h"
#include "commands/open_windows.h"
#include "tests/commands/commands_env.h"
#include "tests/support/page_input.h"
#include "tests/update/update_status_of.h"
#include "update/update_status.h"

namespace box::test {
namespace {

using State = UpdateStatus::State;

// A status with the members a case sets, as LobbyUpdateStatus sends it.
using Json = UpdateStatusOf;

constexpr char kLine[] = "document.getElementById('st-upd')";
constexpr char kLatest[] = "已是最新版本";

// A literal of the text for script.
QString Js(const std::string& text) {
  return QString::fromStdString(JsonQuoteForScript(text));
}

class UpdateLineTest : public CommandsTest {
 protected:
  // The lobby of a signed-in main account, once its own check at load has
  // ended.
  BrowserPage* Lobby() {
    SignInMain("alice");  // a lobby without a session returns to sign-in
    OpenLobby(0);
    BrowserPage* page = WaitForPage(WaitForWindow("lobby"));
    EXPECT_NE(page, nullptr);
    if (page) {
      EXPECT_TRUE(Shows(page, kLatest)) << LineText(page);
    }
    return page;
  }

  static bool Shows(BrowserPage* page, const std::string& text) {
    return WaitForJs(page, QString(kLine) + ".textContent === " + Js(text));
  }

  static std::string LineText(BrowserPage* page) {
    return Eval(page, QString(kLine) + ".textContent").toString().toStdString();
  }

  static size_t Checks() {
    return Server().RequestsTo("/boxapi/version").size();
  }
};

TEST_F(UpdateLineTest, WordsEachStatusAsBefore) {
  BrowserPage* page = Lobby();
  ASSERT_NE(page, nullptr);
  const std::string url = "http://127.0.0.1:9/dl/setup-1.0.1.exe";
  const std::string markup = "<img src=x onerror=\"window.pwned=1\">";
  const struct {
    const char* name;
    std::string status;  // as LobbyUpdateStatus sends it
    std::string text;
  } cases[] = {
      {"check failed", Json(State::kCheckFailed), "检查更新失败，请稍后重试"},
      {"latest", Json(State::kLatest), kLatest},
      {"found", Json(State::kFound).Version("1.0.1"),
       "发现新版本 v1.0.1，正在后台下载…"},
      {"no address", Json(State::kNoAddress).Version("1.2.10"),
       "发现新版本 v1.2.10，但未配置下载地址"},
      {"manual", Json(State::kManual).Version("1.0.1").Url(url),
       "发现新版本 v1.0.1，请从 " + url + " 手动下载安装"},
      {"downloading, size known",
       Json(State::kDownloading).Version("1.0.1").Percent(42),
       "正在下载新版本 v1.0.1 … 42%"},
      {"downloading, size unknown",
       Json(State::kDownloading).Version("1.0.1").Received((3 << 20) + 5),
       "正在下载新版本 v1.0.1 … 3 MB"},
      {"failed", Json(State::kFailed).Message("网络中断"),
       "更新包下载失败（网络中断），点状态栏重试"},
      {"ready", Json(State::kReady).Version("1.0.1"),
       "新版本 v1.0.1 已就绪，点击重启更新"},
      {"not ready", Json(State::kNotReady), "更新包还没准备好，请稍后重试"},
      // The page's own states.
      {"checking", "{\"state\":\"checking\"}", "正在检查更新…"},
      {"timed out", "{\"state\":\"timed_out\"}", "检查更新失败，点此重试"},
      // Text from outside shows as it came, never as markup.
      {"markup in a version", Json(State::kReady).Version("1.0.1" + markup),
       "新版本 v1.0.1" + markup + " 已就绪，点击重启更新"},
      {"markup in an address",
       Json(State::kManual).Version(markup).Url(url + "?a=<b>&c=\"d\""),
       "发现新版本 v" + markup + "，请从 " + url +
           "?a=<b>&c=\"d\" 手动下载安装"},
      {"markup in a message",
       Json(State::kFailed).Message("</script>" + markup),
       "更新包下载失败（</script>" + markup + "），点状态栏重试"},
      {"markup while downloading",
       Json(State::kDownloading).Version(markup + "&amp;").Percent(7),
       "正在下载新版本 v" + markup + "&amp; … 7%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LobbyUpdateStatus(c.status);
    ASSERT_TRUE(Shows(page, c.text)) << LineText(page);
    EXPECT_EQ(Eval(page, QString(kLine) + ".childElementCount").toInt(), 0);
    const bool ready = c.status.starts_with("{\"state\":\"ready\"");
    EXPECT_EQ(
        Eval(page, QString(kLine) + ".classList.contains('ready')").toBool(),
        ready);
    if (ready) {
      EXPECT_EQ(Eval(page, QString(kLine) + ".title").toString(),
                "点击重启盒子并安装新版本");
    }
  }
  EXPECT_EQ(Eval(page, "typeof window.pwned").toString(), "undefined");
}

// A click through the engine's input path: ready installs, a check or a
// download under way is only repeated as a toast, anything else checks
// again.
TEST_F(UpdateLineTest, ClickDoesWhatTheStateOffers) {
  BrowserPage* page = Lobby();
  ASSERT_NE(page, nullptr);
  enum class Does { kInstall, kToast, kCheck };
  const struct {
    std::string status;
    Does does;
  } cases[] = {
      {Json(State::kReady).Version("1.0.1"), Does::kInstall},
      {Json(State::kDownloading).Version("1.0.1").Percent(42), Does::kToast},
      {"{\"state\":\"checking\"}", Does::kToast},
      // The toasts above sent nothing: this check is the only one the server
      // sees.
      {Json(State::kLatest), Does::kCheck},
      {Json(State::kFound).Version("1.0.1"), Does::kCheck},
      {Json(State::kNoAddress).Version("1.0.1"), Does::kCheck},
      {Json(State::kManual).Version("1.0.1").Url("http://127.0.0.1:9/s.exe"),
       Does::kCheck},
      {Json(State::kFailed).Message("网络中断"), Does::kCheck},
      {Json(State::kNotReady), Does::kCheck},
      {Json(State::kCheckFailed), Does::kCheck},
      {"{\"state\":\"timed_out\"}", Does::kCheck},
  };
  size_t checks = Checks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Toasts of earlier cases could cover the line.
    Eval(page,
         "document.querySelectorAll('.toast-host')"
         ".forEach(function (h) { h.remove(); }); 0");
    const std::string before =
        Eval(page, "(window.lobby.update(" + QString::fromStdString(c.status) +
                       "), " + kLine + ".textContent)")
            .toString()
            .toStdString();
    ASSERT_TRUE(ClickOn(page, "#st-upd"));
    switch (c.does) {
      case Does::kInstall:
        // Nothing is ready to install here, and the box says so.
        EXPECT_TRUE(Shows(page, "更新包还没准备好，请稍后重试"))
            << LineText(page);
        break;
      case Does::kToast:
        EXPECT_TRUE(WaitForJs(page,
                              "[].some.call(document.querySelectorAll("
                              "'.toast'), function (t) { return "
                              "t.textContent === " +
                                  Js(before) + "; })"));
        EXPECT_EQ(LineText(page), before);
        break;
      case Does::kCheck:
        ++checks;
        EXPECT_TRUE(WaitUntil([&] { return Checks() >= checks; }));
        EXPECT_TRUE(Shows(page, kLatest)) << LineText(page);
        EXPECT_EQ(Checks(), checks);
        break;
    }
  }
}

// What goes wrong in a narrow lobby, read off the page: a status bar item
// that leaves the bar's one line, a game card wider than its column or over
// the server list. Empty when all is in order.
constexpr char kNarrowFaults[] = R"JS((function () {
  var faults = [];
  function box(e) { return e.getBoundingClientRect(); }
  var bar = box(document.querySelector('.statusbar'));
  document.querySelectorAll('.statusbar > *').forEach(function (e) {
    var r = box(e);
    if (r.top < bar.top - 0.5 || r.bottom > bar.bottom + 0.5 ||
        r.right > bar.right + 0.5)
      faults.push('#' + e.id + ' leaves the status bar');
  });
  var games = box(document.querySelector('.games'));
  var servers = box(document.querySelector('.servers'));
  document.querySelectorAll('.game').forEach(function (e, i) {
    var r = box(e);
    if (r.right > games.right + 0.5) faults.push('card ' + i + ' too wide');
    if (r.left < servers.right && servers.left < r.right &&
        r.top < servers.bottom && servers.top < r.bottom)
      faults.push('card ' + i + ' over the server list');
  });
  return faults.join('; ');
})())JS";

// A player who makes the lobby narrow (a small screen, a window snapped to
// half of it) still gets a status bar of one line and game cards clear of
// the server list, which moves below them; a cut address shows whole on
// hover.
TEST_F(UpdateLineTest, NarrowLobbyKeepsOneStatusLineAndCardsClearOfServers) {
  BrowserPage* page = Lobby();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitForJs(page, "document.querySelectorAll('.game').length > 1"));
  const std::string url =
      "https://downloads.example.com/vemo/box/releases/2026/"
      "setup-1.0.1-full-installer.exe";
  const std::string line = "发现新版本 v1.0.1，请从 " + url + " 手动下载安装";
  LobbyUpdateStatus(Json(State::kManual).Version("1.0.1").Url(url));
  ASSERT_TRUE(Shows(page, line));
  FrameWindow* lobby = WaitForWindow("lobby");
  for (const auto& [width, height] :
       {std::pair{1280, 760}, std::pair{800, 600}, std::pair{640, 480}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ASSERT_TRUE(ResizeAndDraw(lobby, page, width, height))
        << Eval(page, "innerWidth").toInt();
    EXPECT_EQ(Eval(page, kNarrowFaults).toString().toStdString(), "");
  }
  EXPECT_EQ(Eval(page, QString(kLine) + ".title").toString().toStdString(),
            line);
  EXPECT_TRUE(SaveShot(page, "lobby-narrow"));
}

}  // namespace
}  // namespace box::test
