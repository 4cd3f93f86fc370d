// SPDX-License-Identifier: MIT
// The picture quality per game and the sound-follows-focus switch in
// prefs.dat: written after every older field, hostile values dropped.
#include <gtest/gtest.h>

#include <string>

#include "state/prefs.h"
#include "tests/state/state_env.h"

namespace box {
namespace {

using test::StateEnv;

TEST(PacePrefsTest, QualityAndSoundFocusAreWrittenLast) {
  StateEnv env;
  LoadPrefs();
  EXPECT_TRUE(g_prefs.game_quality.empty());
  EXPECT_EQ(g_prefs.sound_focus, 0);  // off by default
  SavePrefs();
  const std::string plain = test::ReadPayload("prefs.dat");
  EXPECT_EQ(plain.find("game_quality"), std::string::npos);
  EXPECT_EQ(plain.find("sound_focus"), std::string::npos);

  g_prefs.window_places = {{"lobby", {1, 2, 300, 200}}};
  g_prefs.game_quality = {{7, "low"}, {3, "medium"}};
  g_prefs.sound_focus = 1;
  SavePrefs();
  EXPECT_EQ(test::ReadPayload("prefs.dat"),
            "{\"autorun\":0,\"close_tray\":1,\"max_tabs\":3,\"report\":1,"
            "\"remember_user\":\"\",\"session_id\":\"\","
            "\"hibernate_minutes\":10,"
            "\"window_places\":{\"lobby\":[1,2,300,200]},"
            "\"game_quality\":{\"3\":\"medium\",\"7\":\"low\"},"
            "\"sound_focus\":1}");
  LoadPrefs();
  EXPECT_EQ(g_prefs.game_quality.size(), 2u);
  EXPECT_EQ(g_prefs.game_quality[7], "low");
  EXPECT_EQ(g_prefs.game_quality[3], "medium");
  EXPECT_EQ(g_prefs.sound_focus, 1);
}

TEST(PacePrefsTest, HostileQualitiesAreDropped) {
  StateEnv env;
  // Only the player's three names reach the page's script; anything else
  // (script text, other words, numbers, bad ids) is dropped.
  const std::string payload =
      "{\"game_quality\":{\"1\":\"low\",\"2\":\"';alert(1);'\","
      "\"3\":\"best\",\"4\":5,\"0\":\"low\",\"-5\":\"low\",\"x\":\"low\","
      "\"6\":\"HIGH\",\"7\":\"\"},\"sound_focus\":\"1\"}";
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", payload));
  LoadPrefs();
  EXPECT_EQ(g_prefs.game_quality.size(), 1u);
  EXPECT_EQ(g_prefs.game_quality[1], "low");
  EXPECT_EQ(g_prefs.sound_focus, 0);

  std::string many = "{\"game_quality\":{";
  for (int i = 1; i <= 2000; ++i)
    many += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\":\"low\"";
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", many + "}}"));
  LoadPrefs();
  EXPECT_EQ(g_prefs.game_quality.size(), kMaxQualityGames);
}

}  // namespace
}  // namespace box
