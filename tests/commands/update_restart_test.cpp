// SPDX-License-Identifier: MIT
// Clicking the ready update line while game windows are open asks first,
// in the box's own dialog: 立即重启 restarts into the update (the games open
// again after the restart), 稍后 leaves the update for when the box quits
// and the games running. Without game windows the click restarts at once,
// as before. Real clicks into the real lobby page.
#include <string>

#include <gtest/gtest.h>

#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "commands/open_windows.h"
#include "tests/commands/commands_env.h"
#include "tests/support/page_input.h"
#include "tests/update/update_status_of.h"

namespace box::test {
namespace {

using State = UpdateStatus::State;

constexpr char kNotReady[] = "更新包还没准备好，请稍后重试";
constexpr char kDialog[] = "document.querySelector('.modal')";

class UpdateRestartTest : public CommandsTest {
 protected:
  BrowserPage* Lobby() {
    SignInMain("alice");
    OpenLobby(0);
    BrowserPage* page = WaitForPage(WaitForWindow("lobby"));
    EXPECT_NE(page, nullptr);
    if (page) {
      EXPECT_TRUE(WaitForJs(page, LineIs("已是最新版本")));
    }
    return page;
  }

  static QString LineIs(const std::string& text) {
    return "document.getElementById('st-upd').textContent === '" +
           QString::fromStdString(text) + "'";
  }

  // The line shows a ready update and is clicked.
  static void ClickReadyLine(BrowserPage* page) {
    Eval(page, "window.lobby.update(" +
                   QString::fromStdString(
                       UpdateStatusOf(State::kReady).Version("1.0.1")) +
                   "), 0");
    ASSERT_TRUE(WaitForJs(page, LineIs("新版本 v1.0.1 已就绪，点击重启更新")));
    ASSERT_TRUE(ClickOn(page, "#st-upd"));
  }
};

TEST_F(UpdateRestartTest, ReadyLineAsksWhileGamesRun) {
  BrowserPage* page = Lobby();
  ASSERT_NE(page, nullptr);

  // No game window: the click restarts at once (here nothing is ready to
  // install, and the line says so).
  ClickReadyLine(page);
  EXPECT_TRUE(WaitForJs(page, LineIs(kNotReady)));
  EXPECT_EQ(Eval(page, QString("!!") + kDialog).toBool(), false);

  OpenGame(nullptr, 0, 1, 1, "龙城霸业 - 1服");
  ASSERT_NE(WaitForWindow("game:1:1"), nullptr);

  // 稍后: no restart, the game keeps running, the player learns when the
  // update installs.
  ClickReadyLine(page);
  ASSERT_TRUE(WaitForJs(page, QString("!!") + kDialog));
  const QString text = QString(kDialog) + ".textContent";
  EXPECT_TRUE(WaitForJs(page, text + ".indexOf('1 个游戏窗口') >= 0"))
      << Eval(page, text).toString().toStdString();
  EXPECT_TRUE(WaitForJs(page, text + ".indexOf('立即重启') >= 0 && " + text +
                                  ".indexOf('稍后') >= 0"));
  ASSERT_TRUE(ClickOn(page, ".modal .btn-ghost"));
  EXPECT_TRUE(WaitForJs(
      page,
      "[].some.call(document.querySelectorAll('.toast'), function (t) { "
      "return t.textContent.indexOf('新版本将在退出盒子时安装') >= 0; })"));
  EXPECT_TRUE(WaitForJs(page, QString("!") + kDialog));
  EXPECT_TRUE(WaitForJs(page, LineIs("新版本 v1.0.1 已就绪，点击重启更新")));
  EXPECT_NE(WaitForWindow("game:1:1"), nullptr);

  // 立即重启: the box is asked to restart into the update (nothing is ready
  // here, which the line then says).
  ClickReadyLine(page);
  ASSERT_TRUE(WaitForJs(page, QString("!!") + kDialog));
  ASSERT_TRUE(ClickOn(page, ".modal .btn-primary"));
  EXPECT_TRUE(WaitForJs(page, LineIs(kNotReady)));
}

}  // namespace
}  // namespace box::test
