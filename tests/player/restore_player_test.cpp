// SPDX-License-Identifier: MIT
// Nothing lost on a restart, as a player meets it: the box is killed (or
// quits) with alt tabs and game windows open, starts again, and the same
// windows are there for the same accounts, where they were; an alt whose
// session expired meanwhile comes back signed out without its games, and
// the game-window limit holds.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/player/player_box.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

using std::chrono::seconds;
using Rect = VirtualDisplay::Rect;

std::string Describe(const std::optional<Rect>& r) {
  if (!r) return "none";
  return std::to_string(r->x) + "," + std::to_string(r->y) + " " +
         std::to_string(r->width) + "x" + std::to_string(r->height);
}

class RestorePlayerTest : public PlayerDesktopTest {
 protected:
  // The record of open windows in the box's data folder (empty path until
  // it exists).
  std::filesystem::path Record() const {
    const std::filesystem::path local = box_->program().parent_path() / "local";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(local, ec);
         !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().filename() == "open_games.json") return it->path();
    }
    return {};
  }
  std::string RecordText() const {
    const std::filesystem::path path = Record();
    return path.empty() ? std::string() : ReadAll(path);
  }
  bool RecordHas(const std::string& text) const {
    return PollUntil(
        [&] { return RecordText().find(text) != std::string::npos; },
        seconds(20));
  }

  std::unique_ptr<PlayerPage> SignInAlice() {
    auto login = box_->WaitForPage({"/ui/login.html"});
    if (!login) return nullptr;
    SignIn(*login, "alice", "alice123");
    auto lobby = box_->WaitForPage({"/ui/lobby.html"});
    if (lobby) lobby->WaitFor("document.querySelectorAll('.game').length>0");
    return lobby;
  }

  void AddAlt(PlayerPage& lobby, const std::string& user,
              const std::string& password, int tabs_after) {
    ASSERT_TRUE(lobby.Click("#acct-add"));
    auto add = box_->WaitForPage({"/ui/altadd.html"});
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->Click("[name=username]"));
    add->Type(user);
    ASSERT_TRUE(add->Click("[name=password]"));
    add->Type(password);
    add->Press("Enter");
    ASSERT_TRUE(box_->WaitGone("/ui/altadd.html")) << box_->Log();
    ASSERT_TRUE(lobby.WaitFor("document.querySelectorAll('.acct').length===" +
                              std::to_string(tabs_after)));
  }

  // Starts game 1 in the page's account by its 开始 button; the game
  // window's title as the X server has it, once it shows.
  std::string StartGame(PlayerPage& page, const std::string& gid,
                        const std::string& title_end) {
    const std::string button = ".game[data-gid='" + gid + "'] .btn-primary";
    if (!page.WaitFor("!!document.querySelector(\"" + button + "\")"))
      return {};
    page.Click(button);
    return ShownTitleEndingWith(title_end);
  }

  // The title of a shown window whose title ends with `end`.
  std::string ShownTitleEndingWith(const std::string& end) {
    std::string title;
    PollUntil(
        [&] {
          const std::string ids =
              display_->Xdo("search --onlyvisible --name '" + end + "$'");
          const std::string id = ids.substr(0, ids.find('\n'));
          if (id.empty()) return false;
          title = display_->NameOf(id);
          return !title.empty();
        },
        seconds(60));
    return title;
  }

  int ShownWindowsNamed(const std::string& pattern) {
    const std::string ids =
        display_->Xdo("search --onlyvisible --name '" + pattern + "'");
    int count = 0;
    for (char c : ids) count += c == '\n';
    return count;
  }

  // Closes the lobby with every game (全部关闭): a normal quit.
  void QuitFromTheLobby(PlayerPage& lobby) {
    ASSERT_TRUE(lobby.Click(".titlebar [data-win=\"close\"]"));
    ASSERT_TRUE(
        lobby.WaitFor("!!document.querySelector('.modal .btn-danger')"));
    ASSERT_TRUE(lobby.Click(".modal .btn-danger"));
    ASSERT_EQ(box_->WaitForExit(), 0) << box_->Log();
  }
};

// kill -9 with games of two alts open (one moved by the player): the next
// start opens both alts' tabs and their games, each in its own account, in
// the same place.
TEST_F(RestorePlayerTest, KilledBoxOpensTheSameGamesForTheSameAccounts) {
  auto lobby = SignInAlice();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  AddAlt(*lobby, "xiao01", "xiao0101", 2);
  AddAlt(*lobby, "xiao02", "xiao0202", 3);
  std::map<std::string, std::string> titles;  // user -> window title
  for (const auto& [id, user] :
       {std::pair<std::string, std::string>{"1", "xiao01"}, {"2", "xiao02"}}) {
    ASSERT_TRUE(lobby->Click(".acct[data-id='" + id + "']"));
    auto alt = box_->WaitForPage({"/ui/lobby.html#alt=" + id});
    ASSERT_NE(alt, nullptr) << box_->Log();
    titles[user] = StartGame(*alt, id, "（" + user + "）");
    ASSERT_FALSE(titles[user].empty()) << box_->Log();
    ASSERT_TRUE(alt->Click(".acct[data-id='0']"));
  }
  ASSERT_TRUE(RecordHas("\"alt\":1")) << RecordText();
  ASSERT_TRUE(RecordHas("\"alt\":2")) << RecordText();
  ASSERT_TRUE(RecordHas("\"tabs\":[1,2]")) << RecordText();
  const std::string before_move = RecordText();
  // The player moves one game window through the window manager; the
  // record follows.
  const std::optional<Rect> unmoved = display_->WindowRect(titles["xiao02"]);
  ASSERT_TRUE(unmoved);
  const std::string ids =
      display_->Xdo("search --onlyvisible --name '（xiao02）$'");
  display_->Xdo("windowmove " + ids.substr(0, ids.find('\n')) + " 37 61");
  ASSERT_TRUE(PollUntil(
      [&] {
        const auto r = display_->WindowRect(titles["xiao02"]);
        return r && (r->x != unmoved->x || r->y != unmoved->y);
      },
      seconds(20)))
      << Describe(display_->WindowRect(titles["xiao02"]));
  ASSERT_TRUE(
      PollUntil([&] { return RecordText() != before_move; }, seconds(20)))
      << RecordText();
  std::map<std::string, Rect> places;
  for (const auto& [user, title] : titles) {
    std::optional<Rect> r = display_->WindowRect(title);
    ASSERT_TRUE(r) << title;
    places[user] = *r;
  }
  EXPECT_NE(RecordText().find("\"end\":\"running\""), std::string::npos);
  const std::string before_kill = RecordText();

  box_->Kill();
  ASSERT_TRUE(box_->Start());
  ASSERT_NE(box_->WaitForPage({"/ui/lobby.html"}), nullptr) << box_->Log();
  for (const char* id : {"1", "2"})
    EXPECT_NE(box_->WaitForPage({std::string("/ui/lobby.html#alt=") + id}),
              nullptr)
        << box_->Log();
  for (const auto& entry : titles) {
    const std::string& user = entry.first;
    const std::string& title = entry.second;
    SCOPED_TRACE(user);
    std::optional<Rect> again;
    EXPECT_TRUE(PollUntil(
        [&] {
          again = display_->WindowRect(title);
          return again && again->x == places[user].x &&
                 again->y == places[user].y &&
                 again->width == places[user].width &&
                 again->height == places[user].height;
        },
        seconds(60)))
        << Describe(again) << " != " << Describe(places[user]) << "\n"
        << before_kill << "\n"
        << box_->Log();
  }
  // Each game page plays as its own account.
  for (const auto& [gid, user] :
       {std::pair<std::string, std::string>{"1", "xiao01"}, {"2", "xiao02"}}) {
    std::vector<std::string> ends;
    for (const char* sid : {"1", "2", "3", "4"})
      ends.push_back("/gameto/" + gid + "/" + sid);
    auto game = box_->WaitForRemotePage(ends);
    ASSERT_NE(game, nullptr) << box_->Log();
    EXPECT_TRUE(game->WaitFor(
        "(document.querySelector('#account')||{}).textContent==='当前账号：" +
        user + "'"));
  }
  EXPECT_EQ(ShownWindowsNamed("（xiao0[12]）$"), 2);
  const std::string log = box_->Log();
  EXPECT_NE(log.find("[restore] after a crash or kill: 2 alt tabs, 2 games"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[restore] alt 1 signed in"), std::string::npos);
  EXPECT_NE(log.find("[restore] alt 2 signed in"), std::string::npos);
}

// A record left by a killed box names more games than the limit (three)
// and an alt whose session has expired since: three games open, the alt's
// tab comes back signed out, without its game.
TEST_F(RestorePlayerTest, ExpiredAltComesBackSignedOutAndTheLimitHolds) {
  auto lobby = SignInAlice();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  AddAlt(*lobby, "xiao01", "xiao0101", 2);
  ASSERT_TRUE(lobby->Click(".acct[data-id='1']"));
  auto alt = box_->WaitForPage({"/ui/lobby.html#alt=1"});
  ASSERT_NE(alt, nullptr);
  ASSERT_FALSE(StartGame(*alt, "1", "（xiao01）").empty()) << box_->Log();
  ASSERT_TRUE(RecordHas("\"alt\":1")) << RecordText();
  const std::filesystem::path record = Record();

  box_->Kill();
  server_.ExpireSessionsOf("xiao01");
  // Five games of the main account before the alt's.
  std::string games;
  for (int gid = 1; gid <= 5; ++gid) {
    games += "{\"alt\":0,\"gid\":" + std::to_string(gid) +
             ",\"sid\":1,\"title\":\"主号游戏" + std::to_string(gid) +
             "\",\"place\":[" + std::to_string(40 * gid) + ",50,700,500]},";
  }
  games +=
      "{\"alt\":1,\"gid\":2,\"sid\":1,\"title\":\"小号游戏\","
      "\"place\":[10,10,700,500]}";
  std::ofstream(record, std::ios::trunc)
      << "{\"end\":\"running\",\"tabs\":[1],\"games\":[" + games + "]}";

  ASSERT_TRUE(box_->Start());
  ASSERT_NE(box_->WaitForPage({"/ui/lobby.html"}), nullptr) << box_->Log();
  alt = box_->WaitForPage({"/ui/lobby.html#alt=1"});
  ASSERT_NE(alt, nullptr) << box_->Log();
  EXPECT_TRUE(alt->WaitFor("!document.querySelector('#signed-out').hidden"));
  ASSERT_TRUE(WaitForBox(
      [&] { return box_->Log().find("[restore] done") != std::string::npos; },
      seconds(60)))
      << box_->Log();
  EXPECT_TRUE(PollUntil([&] { return ShownWindowsNamed("^主号游戏") == 3; },
                        seconds(60)))
      << ShownWindowsNamed("^主号游戏");
  EXPECT_EQ(ShownWindowsNamed("（xiao01）$"), 0);
  const std::string log = box_->Log();
  EXPECT_NE(log.find("[restore] alt 1 signed out"), std::string::npos) << log;
  EXPECT_NE(log.find("left closed: the game-window limit is 3"),
            std::string::npos)
      << log;
  // The record now says what is open: three games, the alt's tab.
  EXPECT_TRUE(PollUntil(
      [&] {
        const std::string text = RecordText();
        return text.find("主号游戏3") != std::string::npos &&
               text.find("主号游戏4") == std::string::npos &&
               text.find("小号游戏") == std::string::npos;
      },
      seconds(20)))
      << RecordText();
}

// A normal quit (the lobby closed with all games): the next start opens the
// game again while 启动时恢复上次的游戏 is on (the default); switched off in
// the settings, the next start after a quit opens none.
TEST_F(RestorePlayerTest, NormalQuitFollowsTheRestoreSetting) {
  auto lobby = SignInAlice();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  const std::string title = StartGame(*lobby, "1", " - .*");
  ASSERT_FALSE(title.empty()) << box_->Log();
  ASSERT_TRUE(RecordHas("\"gid\":1")) << RecordText();
  QuitFromTheLobby(*lobby);
  if (HasFatalFailure()) return;
  EXPECT_NE(RecordText().find("\"end\":\"quit\""), std::string::npos)
      << RecordText();
  EXPECT_NE(RecordText().find("\"gid\":1"), std::string::npos) << RecordText();

  ASSERT_TRUE(box_->Start());
  lobby = box_->WaitForPage({"/ui/lobby.html"});
  ASSERT_NE(lobby, nullptr) << box_->Log();
  EXPECT_FALSE(ShownTitleEndingWith(title).empty()) << box_->Log();
  EXPECT_NE(box_->Log().find("[restore] after a normal quit: 0 alt tabs, 1 "
                             "games"),
            std::string::npos)
      << box_->Log();

  // Switched off by a click on its switch.
  ASSERT_TRUE(lobby->Click("#btn-settings"));
  auto settings = box_->WaitForPage({"/ui/settings.html"});
  ASSERT_NE(settings, nullptr);
  const std::string box = "document.querySelector('[data-cfg=restoregames]')";
  ASSERT_TRUE(settings->WaitFor("!" + box + ".disabled&&" + box + ".checked"));
  ASSERT_TRUE(settings->Click("[data-cfg=restoregames] + span"));
  ASSERT_TRUE(settings->WaitFor("!" + box + ".checked&&!" + box + ".disabled"));
  ASSERT_TRUE(settings->Click("[data-win=close]"));
  ASSERT_TRUE(box_->WaitGone("/ui/settings.html"));
  QuitFromTheLobby(*lobby);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(box_->Start());
  ASSERT_NE(box_->WaitForPage({"/ui/lobby.html"}), nullptr) << box_->Log();
  ASSERT_TRUE(WaitForBox(
      [&] {
        return box_->Log().find("[restore] off after a normal quit") !=
               std::string::npos;
      },
      seconds(30)))
      << box_->Log();
  EXPECT_TRUE(display_->WindowId(title).empty());
  EXPECT_FALSE(box_->HasPage("/gameto/"));
}

}  // namespace
}  // namespace box::test
