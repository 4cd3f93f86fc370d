// SPDX-License-Identifier: MIT
// The record of open alt tabs and game windows as outside input: what a
// crash, a hand edit or another program may leave in its place.
#include "state/open_games.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "state/prefs.h"
#include "tests/state/state_env.h"
#include "tests/support/odd_files.h"

namespace box {
namespace {

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

OpenGamesRecord TwoAltsRecord() {
  OpenGamesRecord record;
  record.alt_tabs = {2, 5};
  record.games = {{0, 1, 3, "主号的游戏", 10, 20, 1024, 668},
                  {2, 1, 4, "小号的游戏", -5, 40, 800, 628},
                  {5, 7, 1, "", 300, 200, 640, 508}};
  return record;
}

TEST(OpenGamesTest, SavedRecordReadsBackAsItWas) {
  test::StateEnv env;
  for (RunEnd end : {RunEnd::kRunning, RunEnd::kQuit, RunEnd::kUpdate}) {
    OpenGamesRecord record = TwoAltsRecord();
    record.end = end;
    ASSERT_TRUE(SaveOpenGames(record));
    const std::optional<OpenGamesRecord> read = LoadOpenGames();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, record);
  }
}

TEST(OpenGamesTest, MissingFileIsNoRecord) {
  test::StateEnv env;
  EXPECT_FALSE(LoadOpenGames());
}

// Whole files that are no record: nothing is restored from them.
TEST(OpenGamesTest, DamagedFilesAreNoRecord) {
  test::StateEnv env;
  const std::string whole = OpenGamesText(TwoAltsRecord());
  const std::string cases[] = {
      whole.substr(0, whole.size() / 2),  // cut off by a full disk
      std::string("\0\0\0\0", 4),
      "garbage",
      "[1,2,3]",
      R"({"tabs":[2],"games":[]})",                   // no end
      R"({"end":"sometime","tabs":[2],"games":[]})",  // an unknown end
      std::string(70, '[') + std::string(70, ']'),
  };
  for (const std::string& text : cases) {
    WriteText(env.File(std::string(kOpenGamesFile)), text);
    EXPECT_FALSE(LoadOpenGames()) << text.substr(0, 40);
  }
}

TEST(OpenGamesTest, TooLargeFileIsNotRead) {
  test::StateEnv env;
  std::string text = OpenGamesText(TwoAltsRecord());
  text.insert(text.size() - 1,
              ",\"pad\":\"" + std::string(kMaxSmallFileBytes, 'x') + "\"");
  WriteText(env.File(std::string(kOpenGamesFile)), text);
  EXPECT_FALSE(LoadOpenGames());
}

// A FIFO is refused at once (never waited on), a folder likewise; a save
// afterwards replaces the FIFO with the record.
TEST(OpenGamesTest, NotRegularFilesAreRefusedWithoutWaiting) {
  for (const test::OddFile& odd : test::NotRegularFiles()) {
    test::StateEnv env;
    const std::filesystem::path path = env.File(std::string(kOpenGamesFile));
    odd.make(path);
    EXPECT_FALSE(LoadOpenGames()) << odd.what;
    if (std::string(odd.what) == "fifo") {
      ASSERT_TRUE(SaveOpenGames(TwoAltsRecord()));
      EXPECT_TRUE(std::filesystem::is_regular_file(path));
      EXPECT_TRUE(LoadOpenGames());
    }
  }
}

// Entries of the wrong shape are left out one by one; the rest is kept.
TEST(OpenGamesTest, BadEntriesAreLeftOutAndTheRestKept) {
  test::StateEnv env;
  const std::string good =
      R"({"alt":2,"gid":1,"sid":4,"title":"好","place":[1,2,300,200]})";
  const std::string bad[] = {
      R"({"alt":-1,"gid":1,"sid":4,"place":[1,2,300,200]})",
      R"({"alt":"2","gid":1,"sid":4,"place":[1,2,300,200]})",
      R"({"gid":1,"sid":4,"place":[1,2,300,200]})",
      R"({"alt":0,"gid":0,"sid":4,"place":[1,2,300,200]})",
      R"({"alt":0,"gid":1,"sid":4294967297,"place":[1,2,300,200]})",
      R"({"alt":0,"gid":1,"sid":4,"place":[1,2,0,200]})",
      R"({"alt":0,"gid":1,"sid":4,"place":[1,2,300]})",
      R"({"alt":0,"gid":1,"sid":4,"place":[99999999,2,300,200]})",
      R"({"alt":0,"gid":1,"sid":4,"place":[1.5,2,300,200]})",
      R"({"alt":0,"gid":1,"sid":4})",
      R"("game")",
      good,  // the same window twice
  };
  std::string games = good;
  for (const std::string& entry : bad) games += "," + entry;
  WriteText(
      env.File(std::string(kOpenGamesFile)),
      R"({"end":"running","tabs":[2,2,0,-4,"x",7],"games":[)" + games + "]}");
  const std::optional<OpenGamesRecord> read = LoadOpenGames();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->alt_tabs, (std::vector<int32_t>{2, 7}));
  ASSERT_EQ(read->games.size(), 1u);
  EXPECT_EQ(read->games[0], (OpenGameEntry{2, 1, 4, "好", 1, 2, 300, 200}));
}

// A record with more windows than any limit keeps only the first ones; the
// game-window limit is applied again when they open.
TEST(OpenGamesTest, HugeListsAreCut) {
  test::StateEnv env;
  OpenGamesRecord record;
  for (int32_t i = 1; i <= 1000; ++i) {
    record.alt_tabs.push_back(i);
    record.games.push_back({i, 1, i,
                            std::string(kMaxRecordedTitleBytes + 1, 'x'), 0, 0,
                            100, 100});
  }
  ASSERT_TRUE(SaveOpenGames(record));
  const std::optional<OpenGamesRecord> read = LoadOpenGames();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->alt_tabs.size(), kMaxRecordedTabs);
  ASSERT_EQ(read->games.size(), kMaxRecordedGames);
  EXPECT_EQ(read->games[0].title, "");  // an overlong title is dropped
}

// The restore setting is written after every older field, only when off.
TEST(OpenGamesTest, RestoreSettingIsStoredLastOnlyWhenOff) {
  test::StateEnv env;
  EXPECT_EQ(PrefsPayload().find("restore_games"), std::string::npos);
  g_prefs.window_places["lobby"] = {1, 2, 3, 4};
  g_prefs.restore_games = 0;
  const std::string payload = PrefsPayload();
  EXPECT_GT(payload.find("restore_games"), payload.find("window_places"));
  ASSERT_TRUE(SavePrefs());
  LoadPrefs();
  EXPECT_EQ(g_prefs.restore_games, 0);
}

}  // namespace
}  // namespace box
