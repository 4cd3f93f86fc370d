// SPDX-License-Identifier: MIT
// The record of open windows as the box keeps it through a run, and how
// a start reads it: an update restart is marked so (the games come back
// whatever the setting), a quit that closes everything keeps what was open,
// and after a normal quit the restore setting decides.
#include "commands/restore_games.h"

#include <string>

#include <gtest/gtest.h>

#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "state/data_folder.h"
#include "state/open_games.h"
#include "state/prefs.h"
#include "tests/commands/commands_env.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

std::string RecordText() {
  const std::filesystem::path path = DataFolder() / kOpenGamesFile;
  return std::filesystem::exists(path) ? ReadAll(path) : std::string();
}

bool RecordHas(const std::string& text) {
  return WaitUntil(
      [&] { return RecordText().find(text) != std::string::npos; });
}

class RestoreGamesTest : public CommandsTest {
 protected:
  void TearDown() override {
    ForgetOpenGamesWatch();
    CommandsTest::TearDown();
  }
};

TEST_F(RestoreGamesTest, UpdateRestartKeepsTheGamesAndSaysSo) {
  WatchOpenGames();
  SignInMain("alice");
  OpenLobby(0);
  ASSERT_NE(WaitForWindow("lobby"), nullptr);
  OpenGame(nullptr, 0, 1, 2, "龙城霸业 - 2服");
  ASSERT_NE(WaitForWindow("game:1:2"), nullptr);
  ASSERT_TRUE(RecordHas("\"gid\":1,\"sid\":2,\"title\":\"龙城霸业 - 2服\""))
      << RecordText();
  EXPECT_TRUE(RecordHas("\"end\":\"running\""));

  NoteUpdateRestart();
  WindowRegistry::Get().CloseAll();
  ASSERT_TRUE(WaitForNoWindow("game:1:2"));
  ASSERT_TRUE(WaitForNoWindow("lobby"));
  NoteNormalQuit();  // the event loop of a restart returns too
  const std::optional<OpenGamesRecord> record = LoadOpenGames();
  ASSERT_TRUE(record) << RecordText();
  EXPECT_EQ(record->end, RunEnd::kUpdate);
  ASSERT_EQ(record->games.size(), 1u) << RecordText();
  EXPECT_EQ(record->games[0].title, "龙城霸业 - 2服");
}

// A record left by a normal quit opens its games only with the setting on;
// one left by an update restart does whatever the setting.
TEST_F(RestoreGamesTest, SettingDecidesOnlyAfterANormalQuit) {
  const struct {
    RunEnd end;
    int32_t setting;
    bool opens;
  } cases[] = {{RunEnd::kQuit, 1, true},
               {RunEnd::kQuit, 0, false},
               {RunEnd::kUpdate, 0, true},
               {RunEnd::kRunning, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.end)) + " setting " +
                 std::to_string(c.setting));
    OpenGamesRecord record;
    record.end = c.end;
    record.games = {{0, 3, 1, "游戏", 100, 120, 700, 528}};
    ASSERT_TRUE(SaveOpenGames(record));
    WatchOpenGames();
    SignInMain("alice");
    g_prefs.restore_games = c.setting;
    OpenLobby(0);
    ASSERT_NE(WaitForWindow("lobby"), nullptr);
    RestoreOpenGames();
    ASSERT_TRUE(WaitForApiAnswers());
    EXPECT_EQ(WindowRegistry::Get().FindByKey("game:3:1") != nullptr, c.opens);
    ForgetOpenGamesWatch();
    WindowRegistry::Get().CloseAll();
    ASSERT_TRUE(WaitForNoWindow("lobby"));
    ASSERT_TRUE(WaitForNoWindow("game:3:1"));
  }
}

}  // namespace
}  // namespace box::test
