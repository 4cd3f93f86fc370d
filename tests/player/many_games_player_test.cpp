// SPDX-License-Identifier: MIT
// A player with several accounts and games, through the real box under a
// virtual display with a window manager: 全部启动 with three alts of which
// one cannot sign in, 平铺游戏窗口 and 层叠游戏窗口 with four games on a
// laptop's screen, and screenshots by F12 and by the band's 截图 for an
// account whose name is a path.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/player/player_box.h"
#include "tests/player/x_probe.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

using std::chrono::seconds;
using Rect = VirtualDisplay::Rect;

constexpr int kBand = 28;  // the game band above each game

class ManyGamesPlayerTest : public XToolsDesktopTest {
 protected:
  // Starts game `gid` from the lobby; the id of the window that came with
  // it (empty when none came), once its game is drawn.
  std::string StartGame(PlayerPage& lobby, int gid) {
    const std::set<std::string> before = display_->Shown();
    const std::string g = std::to_string(gid);
    if (!lobby.Click(".game[data-gid='" + g + "'] .btn-primary")) return "";
    std::vector<std::string> ends;
    for (int sid = 1; sid <= 4; ++sid)
      ends.push_back("/gameto/" + g + "/" + std::to_string(sid));
    auto game = box_->WaitForRemotePage(ends);
    if (!game) return "";
    std::string id;
    PollUntil(
        [&] {
          for (const std::string& w : display_->Shown()) {
            if (!before.contains(w) && display_->NameOf(w) != "截图") id = w;
          }
          return !id.empty();
        },
        seconds(20));
    game->WaitFor(
        "(document.querySelector('ruffle-embed,ruffle-object,ruffle-player')"
        "||{}).readyState===2");
    return id;
  }

  bool OnScreen(const std::optional<Rect>& r, int width, int height) {
    return r && r->x >= 0 && r->y >= 0 && r->x + r->width <= width &&
           r->y + r->height <= height;
  }
};

// 全部启动, shown once there are alts without a tab: the three alts sign in
// again (their sessions ended), at most two at a time; the one whose password
// changed shows why in its own row, the others get their tabs.
TEST_F(ManyGamesPlayerTest, LaunchAllSignsInEveryAltAndShowsEachFailure) {
  auto lobby = SignedIn("alice", "alice123");
  ASSERT_NE(lobby, nullptr) << box_->Log();
  // Without alts there is nothing to start (the pointer clicks it below).
  EXPECT_TRUE(lobby->Read("document.getElementById('acct-all').hidden") ==
              true);
  const std::vector<std::pair<std::string, std::string>> alts = {
      {"xiao01", "xiao0101"}, {"xiao02", "xiao0202"}, {"xiao03", "xiao0303"}};
  for (size_t i = 0; i < alts.size(); ++i) {
    ASSERT_TRUE(lobby->Click("#acct-add"));
    auto add = box_->WaitForPage({"/ui/altadd.html"});
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->Click("[name=username]"));
    add->Type(alts[i].first);
    ASSERT_TRUE(add->Click("[name=password]"));
    add->Type(alts[i].second);
    add->Press("Enter");
    ASSERT_TRUE(box_->WaitGone("/ui/altadd.html"));
    ASSERT_TRUE(lobby->WaitFor("document.querySelectorAll('.acct').length===" +
                               std::to_string(i + 2)));
  }
  for (const auto& [user, password] : alts) server_.ExpireSessionsOf(user);
  ASSERT_TRUE(server_.SetPassword("xiao02", "changed-elsewhere"));

  ASSERT_TRUE(lobby->Click("#acct-all"));
  ASSERT_TRUE(
      lobby->WaitFor("document.querySelectorAll('.acct-error')"
                     ".length===1",
                     seconds(60)))
      << box_->Log();
  EXPECT_TRUE(lobby->Read("document.querySelector('.acct[data-id=\"2\"] "
                          ".acct-error').textContent.indexOf('xiao02')>=0") ==
              true);
  EXPECT_NE(box_->WaitForPage({"/ui/lobby.html#alt=1"}), nullptr);
  EXPECT_NE(box_->WaitForPage({"/ui/lobby.html#alt=3"}), nullptr);
  EXPECT_FALSE(box_->HasPage("/ui/lobby.html#alt=2"));
  EXPECT_TRUE(lobby->WaitFor(
      "document.querySelectorAll('.acct.live').length===3", seconds(20)));

  // The run log tells each sign-in's start and end: never more than two
  // under way.
  std::istringstream log(box_->Log());
  std::string line;
  int running = 0, most = 0, started = 0;
  std::string seen;
  while (std::getline(log, line)) {
    if (line.find("[alt] launch all") != std::string::npos) seen += line + "\n";
    if (line.find("[alt] launch all: start ") != std::string::npos) {
      ++started;
      most = std::max(most, ++running);
    } else if (line.find("[alt] launch all: ") != std::string::npos &&
               line.find(" ended") != std::string::npos) {
      --running;
    }
  }
  EXPECT_EQ(started, 3) << seen;
  EXPECT_EQ(most, 2) << seen;
}

class LaptopGamesTest : public ManyGamesPlayerTest {
 protected:
  std::string Screen() const override { return "1366x768x24"; }
};

// Four games on a laptop: 平铺游戏窗口 from the lobby sets them out each
// wholly on the screen, none over another, each game as wide for its
// height as before; 层叠游戏窗口 steps them from the corner, the last on
// top.
TEST_F(LaptopGamesTest, TileAndCascadeFourGames) {
  auto lobby = SignedIn("alice", "alice123");
  ASSERT_NE(lobby, nullptr) << box_->Log();
  // Four game windows: one more than the first limit.
  ASSERT_TRUE(lobby->Click("#btn-settings"));
  auto settings = box_->WaitForPage({"/ui/settings.html"});
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->WaitFor(
      "document.querySelector('#max-tabs').textContent==='3'"));
  ASSERT_TRUE(settings->Click("#btn-tabs"));
  ASSERT_TRUE(settings->WaitFor(
      "document.querySelector('#max-tabs').textContent==='4'"));

  std::vector<std::string> ids;
  std::vector<std::pair<int, int>> games;  // the game areas as opened
  for (int gid = 1; gid <= 4; ++gid) {
    const std::string id = StartGame(*lobby, gid);
    ASSERT_FALSE(id.empty()) << gid << box_->Log();
    ids.push_back(id);
    std::optional<Rect> client;
    ASSERT_TRUE(PollUntil(
        [&] { return (client = display_->ClientRect(id)).has_value(); },
        seconds(10)));
    games.emplace_back(client->width, client->height - kBand);
  }

  const auto arranged = [&](bool tiled) {
    std::vector<Rect> frames;
    for (size_t i = 0; i < ids.size(); ++i) {
      const std::optional<Rect> frame = display_->FrameRect(ids[i]);
      const std::optional<Rect> client = display_->ClientRect(ids[i]);
      if (!OnScreen(frame, 1366, 768) || !client) return false;
      // The game keeps its aspect (to the pixel rounding takes).
      const int64_t cross = int64_t{client->width} * games[i].second -
                            int64_t{client->height - kBand} * games[i].first;
      if (std::llabs(cross) > std::max(games[i].first, games[i].second))
        return false;
      frames.push_back(*frame);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      for (size_t j = i + 1; j < frames.size(); ++j) {
        if (tiled && frames[i].Overlaps(frames[j])) return false;
        if (!tiled && (frames[j].x - frames[i].x != 32 * int(j - i) ||
                       frames[j].y - frames[i].y != 32 * int(j - i)))
          return false;
      }
    }
    return true;
  };
  const auto describe = [&] {
    std::string out;
    for (const std::string& id : ids)
      out += RectText(display_->FrameRect(id)) + " / " +
             RectText(display_->ClientRect(id)) + "\n";
    return out;
  };

  ASSERT_TRUE(lobby->Click("#games-tile"));
  EXPECT_TRUE(PollUntil([&] { return arranged(true); }, seconds(20)))
      << describe();
  XProbe(display_->name())
      .Picture(PlayerBox::ShotFolder() / "games-tiled-1366x768.png");

  ASSERT_TRUE(lobby->Click("#games-cascade"));
  EXPECT_TRUE(PollUntil([&] { return arranged(false); }, seconds(20)))
      << describe();
  EXPECT_TRUE(PollUntil(
      [&] {
        const std::string active = display_->Xdo("getactivewindow");
        return std::stoll("0" + active.substr(0, active.find('\n'))) ==
               std::stoll(ids.back());
      },
      seconds(10)));
  XProbe(display_->name())
      .Picture(PlayerBox::ShotFolder() / "games-cascaded-1366x768.png");
}

// Screenshots for an account named like a path: F12 on the X keyboard and
// the band's 截图 each save a PNG of the game area inside the pictures
// folder's site folder; the toast says where, and its 打开文件夹 hands
// that folder to the desktop's opener.
class ScreenshotPlayerTest : public ManyGamesPlayerTest {
 protected:
  std::map<std::string, std::string> BoxEnvironment() const override {
    return {{"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"PATH",
             (dir_ / "bin").string() + ":" + std::string(std::getenv("PATH"))}};
  }
  void PrepareDesktop() override {
    WriteAll(dir_ / "config" / "user-dirs.dirs",
             "XDG_PICTURES_DIR=\"" + (dir_ / "pics").string() + "\"\n");
    WriteAll(dir_ / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" +
                                            (dir_ / "opened").string() +
                                            "\"\n");
    std::filesystem::permissions(dir_ / "bin" / "xdg-open",
                                 std::filesystem::perms::owner_all);
  }

  // The PNG files anywhere under the test's folder.
  std::vector<std::filesystem::path> Pictures() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (entry.path().extension() == ".png") found.push_back(entry.path());
    }
    return found;
  }

  TempDir dir_;
};

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::filesystem::path& png) {
  const std::string bytes = ReadAll(png);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto word = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) |
           (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
  };
  return {int(word(16)), int(word(20))};
}

TEST_F(ScreenshotPlayerTest, F12AndTheBandSaveTheGameForAHostileAccountName) {
  const std::string hostile = "../../evil/..";
  dev::AccountSpec account;
  account.username = hostile;
  account.password = "evil123";
  server_.AddAccount(account);
  auto lobby = SignedIn(hostile, "evil123");
  ASSERT_NE(lobby, nullptr) << box_->Log();
  const std::string id = StartGame(*lobby, 2);
  ASSERT_FALSE(id.empty()) << box_->Log();
  const std::optional<Rect> client = display_->ClientRect(id);
  ASSERT_TRUE(client.has_value());

  display_->Xdo("windowactivate --sync " + id);
  display_->Xdo("key F12");
  std::vector<std::filesystem::path> shots;
  ASSERT_TRUE(
      PollUntil([&] { return (shots = Pictures()).size() == 1; }, seconds(20)))
      << box_->Log();
  const std::filesystem::path pics = dir_ / "pics";
  const std::filesystem::path shot = shots.front();
  // One folder (the site's) under the pictures folder, nothing elsewhere.
  EXPECT_EQ(shot.parent_path().parent_path(), pics) << shot;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "evil"));
  EXPECT_NE(shot.filename().string().find("_._evil_"), std::string::npos)
      << shot;
  EXPECT_EQ(PngSize(shot),
            std::make_pair(client->width, client->height - kBand));
  std::filesystem::create_directories(PlayerBox::ShotFolder());
  std::filesystem::copy_file(
      shot, PlayerBox::ShotFolder() / "game-screenshot-f12.png",
      std::filesystem::copy_options::overwrite_existing);

  // The toast says where; its 打开文件夹 asks the desktop's opener.
  std::string toast;
  ASSERT_TRUE(PollUntil(
      [&] {
        const std::string found = display_->Xdo("search --name 截图已保存到");
        toast = found.substr(0, found.find('\n'));
        return !toast.empty();
      },
      seconds(10)));
  EXPECT_NE(display_->NameOf(toast).find(shot.string()), std::string::npos)
      << display_->NameOf(toast);
  const std::optional<Rect> box = display_->ClientRect(toast);
  ASSERT_TRUE(box.has_value());
  display_->Xdo("mousemove --sync " + std::to_string(box->x + box->width - 30) +
                " " + std::to_string(box->y + box->height / 2) + " click 1");
  ASSERT_TRUE(WaitForBox([&] { return !ReadAll(dir_ / "opened").empty(); },
                         seconds(10)))
      << box_->Log();
  EXPECT_EQ(ReadAll(dir_ / "opened"), shot.parent_path().string());

  // The band's 截图, the rightmost button above the game.
  display_->Xdo("mousemove --sync " +
                std::to_string(client->x + client->width - 22) + " " +
                std::to_string(client->y + kBand / 2) + " click 1");
  ASSERT_TRUE(PollUntil([&] { return Pictures().size() == 2; }, seconds(20)))
      << box_->Log();
  for (const auto& png : Pictures()) {
    EXPECT_EQ(png.parent_path(), shot.parent_path());
    EXPECT_EQ(PngSize(png),
              std::make_pair(client->width, client->height - kBand));
  }
}

}  // namespace
}  // namespace box::test
