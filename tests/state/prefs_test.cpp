// SPDX-License-Identifier: MIT
#include "state/prefs.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/json_text.h"
#include "tests/state/state_env.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::StateEnv;

std::string Fields() {
  const Prefs& p = g_prefs;
  return std::to_string(p.autorun) + "," + std::to_string(p.close_tray) + "," +
         std::to_string(p.max_tabs) + "," + std::to_string(p.report) + "," +
         p.remember_user + "," + p.session_id + "," +
         std::to_string(p.hibernate_minutes);
}

// Fresh StateEnv, so there is no prefs.dat: loading gives the start values 0,1,3,1,"","",10. Only
// the first change writes the file, here cycling 3 to 4, and it then holds all seven keys.
TEST(PrefsTest, FreshInstallUsesStartValuesAndCycleCreatesTheFile) {
  StateEnv env;
  g_prefs.autorun = 7;  // left from before: LoadPrefs starts over
  LoadPrefs();
  EXPECT_EQ(Fields(), "0,1,3,1,,,10");
  EXPECT_EQ(GetMaxTabs(), 3);
  // Loading alone never creates the file, even though it filled every field.
  EXPECT_FALSE(fs::exists(env.File("prefs.dat")));
  EXPECT_EQ(CycleMaxTabs(), 4);
  EXPECT_EQ(test::ReadPayload("prefs.dat"),
            "{\"autorun\":0,\"close_tray\":1,\"max_tabs\":4,\"report\":1,"
            "\"remember_user\":\"\",\"session_id\":\"\","
            "\"hibernate_minutes\":10}");
}

// Each case writes a protected payload and loads it. Going by the expected strings, max_tabs 9, 6
// and 1e300 give 5, while 0 and -4 give 1. The value 2.9 gives 2 and the string "4x" gives 4.
// report:true gives 0, while close_tray:null keeps 1. A non-string remember_user keeps "". An
// array, plain text or a trailing comma keeps every start value.
TEST(PrefsTest, LoadTakesKeyDefaultsAndLimitsMaxTabs) {
  struct Case {
    std::string payload;
    std::string expected;
  };
  // For hibernate_minutes, 0 is kept, -1 becomes 0, 99999999 is capped at 1440 and "x" gives 0. An
  // array keeps the start value 10.
  const std::vector<Case> cases = {
      {"{\"autorun\":1}", "1,1,3,1,,,10"},
      {"{\"max_tabs\":9}", "0,1,5,1,,,10"},
      {"{\"max_tabs\":6}", "0,1,5,1,,,10"},
      {"{\"max_tabs\":5}", "0,1,5,1,,,10"},
      {"{\"max_tabs\":0}", "0,1,1,1,,,10"},
      {"{\"max_tabs\":-4}", "0,1,1,1,,,10"},
      {"{\"max_tabs\":1e300}", "0,1,5,1,,,10"},
      {"{\"max_tabs\":\"4x\"}", "0,1,4,1,,,10"},
      {"{\"max_tabs\":2.9,\"report\":true,\"close_tray\":null}",
       "0,1,2,0,,,10"},
      {"{\"remember_user\":5,\"session_id\":\"\"}", "0,1,3,1,,,10"},
      {"{\"remember_user\":\"a\\\"b\\\\c\",\"session_id\":\"s1\"}",
       "0,1,3,1,a\"b\\c,s1,10"},
      {"not json", "0,1,3,1,,,10"},
      {"[1,2]", "0,1,3,1,,,10"},
      {"{\"autorun\":1,}", "0,1,3,1,,,10"},
      {"{\"autorun\":0,\"close_tray\":0,\"max_tabs\":2,\"report\":0,"
       "\"remember_user\":\"u\",\"session_id\":\"s\"}",
       "0,0,2,0,u,s,10"},
      // An older file has no delay; a newer one is limited to a day.
      {"{\"hibernate_minutes\":0}", "0,1,3,1,,,0"},
      {"{\"hibernate_minutes\":30}", "0,1,3,1,,,30"},
      {"{\"hibernate_minutes\":-1}", "0,1,3,1,,,0"},
      {"{\"hibernate_minutes\":99999999}", "0,1,3,1,,,1440"},
      {"{\"hibernate_minutes\":\"x\"}", "0,1,3,1,,,0"},
      {"{\"hibernate_minutes\":[5]}", "0,1,3,1,,,10"},
  };
  for (const Case& c : cases) {
    // A new environment per case, so no file or field from the previous case carries over.
    StateEnv env;
    ASSERT_TRUE(WriteProtectedFile("prefs.dat", c.payload));
    LoadPrefs();
    EXPECT_EQ(Fields(), c.expected) << c.payload;
  }
}

// The payload is compact, with no spaces, and the keys come in a fixed order. The test compares it
// byte for byte.
TEST(PrefsTest, SaveWritesTheExactPayloadAndReadsBackEscapedNames) {
  StateEnv env;
  g_prefs.remember_user = "abc";
  SavePrefs();
  EXPECT_EQ(test::ReadPayload("prefs.dat"),
            "{\"autorun\":0,\"close_tray\":1,\"max_tabs\":3,\"report\":1,"
            "\"remember_user\":\"abc\",\"session_id\":\"\","
            "\"hibernate_minutes\":10}");

  g_prefs.autorun = -1;
  g_prefs.max_tabs = 17;  // written as stored
  g_prefs.remember_user = "q\"uo\\te\t用户\x01";
  g_prefs.session_id = "sid/with/slash";
  SavePrefs();
  EXPECT_EQ(test::ReadPayload("prefs.dat"),
            "{\"autorun\":-1,\"close_tray\":1,\"max_tabs\":17,\"report\":1,"
            "\"remember_user\":\"q\\\"uo\\\\te\\t用户\\u0001\","
            "\"session_id\":\"sid/with/slash\",\"hibernate_minutes\":10}");
  // The strings read back to the exact original bytes. max_tabs 17 comes back as 5, so the limit
  // is applied on load, not on save.
  LoadPrefs();
  EXPECT_EQ(Fields(), "-1,1,5,1,q\"uo\\te\t用户\x01,sid/with/slash,10");
}

// Each row gives a stored value, what GetMaxTabs reports and what CycleMaxTabs returns. The limit
// clamps into 1..5, and the cycle goes one past it, wrapping 5 to 1. For example, -3 reads as 1
// and cycles to 2, and 2147483647 reads as 5 and cycles to 1.
TEST(PrefsTest, MaxTabsLimitAndCycle) {
  StateEnv env;
  struct Case {
    int32_t stored, limit, next;
  };
  const std::vector<Case> cases = {
      {-3, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 2, 3},          {3, 3, 4},
      {4, 4, 5},  {5, 5, 1}, {6, 5, 1}, {2147483647, 5, 1},
  };
  for (const Case& c : cases) {
    g_prefs.max_tabs = c.stored;
    EXPECT_EQ(GetMaxTabs(), c.limit) << c.stored;
    EXPECT_EQ(CycleMaxTabs(), c.next) << c.stored;
    // Every cycle also saves, so the file's max_tabs must equal the returned value.
    EXPECT_EQ(JsonGetInt(test::ReadPayload("prefs.dat"), "max_tabs", 0),
              c.next);
  }
}

// While XDG_CONFIG_HOME points at another folder, the file is protected with the key kept there.
// Once the scope ends, the environment's own key cannot read it, so the file loads as absent and
// the next save replaces it.
TEST(PrefsTest, AnotherUsersFileLoadsAsAbsentAndIsOverwritten) {
  StateEnv env;
  {
    test::TempDir other;
    test::ScopedEnv config("XDG_CONFIG_HOME", other.path().string());
    ASSERT_TRUE(
        WriteProtectedFile("prefs.dat", "{\"autorun\":1,\"max_tabs\":5}"));
  }
  LoadPrefs();
  EXPECT_EQ(Fields(), "0,1,3,1,,,10");
  SavePrefs();
  EXPECT_EQ(JsonGetInt(test::ReadPayload("prefs.dat"), "max_tabs", 0), 3);
}

TEST(PrefsTest, DamagedFilesGiveStartValues) {
  StateEnv env;
  g_prefs.autorun = 1;
  g_prefs.remember_user = "someone";
  SavePrefs();
  const std::string good = test::ReadAll(env.File("prefs.dat"));
  // Prefixes of a valid file at every 7th length, starting with the empty file. Each must load as
  // start values, not as the fields set just above.
  for (size_t len = 0; len < good.size(); len += 7) {
    test::WriteAll(env.File("prefs.dat"), good.substr(0, len));
    LoadPrefs();
    EXPECT_EQ(Fields(), "0,1,3,1,,,10") << len;
  }
  fs::remove(env.File("prefs.dat"));
  fs::create_directory(env.File("prefs.dat"));  // a folder in its place
  LoadPrefs();
  EXPECT_EQ(Fields(), "0,1,3,1,,,10");
  SavePrefs();  // cannot replace a folder; nothing breaks
  EXPECT_TRUE(fs::is_directory(env.File("prefs.dat")));
}

TEST(PrefsTest, ComfortFieldsRoundTripAndOldFilesStayAsTheyWere) {
  StateEnv env;
  LoadPrefs();
  // The start values for the added fields are an empty zoom map and "Ctrl+Alt+Z". With these, the
  // earlier payloads carry neither key.
  EXPECT_TRUE(g_prefs.game_zoom.empty());
  EXPECT_EQ(g_prefs.boss_key, "Ctrl+Alt+Z");
  g_prefs.game_zoom = {{7, 1.25}, {300, 0.67}};
  g_prefs.boss_key = "Ctrl+Shift+F12";
  SavePrefs();
  // Zoom ids are written as string keys in numeric order, so 7 comes before 300. The added keys
  // follow every older key.
  EXPECT_EQ(test::ReadPayload("prefs.dat"),
            "{\"autorun\":0,\"close_tray\":1,\"max_tabs\":3,\"report\":1,"
            "\"remember_user\":\"\",\"session_id\":\"\","
            "\"hibernate_minutes\":10,\"game_zoom\":{\"7\":1.25,\"300\":0.67},"
            "\"boss_key\":\"Ctrl+Shift+F12\"}");
  LoadPrefs();
  EXPECT_EQ(g_prefs.game_zoom,
            (std::map<int32_t, double>{{7, 1.25}, {300, 0.67}}));
  EXPECT_EQ(g_prefs.boss_key, "Ctrl+Shift+F12");
  // The added fields leave the seven older fields at their start values.
  EXPECT_EQ(Fields(), "0,1,3,1,,,10");
}

TEST(PrefsTest, HostileComfortFieldsAreDropped) {
  struct Case {
    std::string payload;
    std::map<int32_t, double> zoom;
    std::string boss_key;
  };
  const std::string long_key(65, 'A');
  // Of the first object only "7":1.5 survives. The ids "x", "-3", "0", "12 " and 99999999999 are
  // dropped, as are the values "2", 99, 0.1 and null. A non-object zoom, a non-string boss_key and
  // a 65-character one keep the defaults. Unclosed JSON discards even a valid boss_key.
  const std::vector<Case> cases = {
      {"{\"game_zoom\":{\"7\":1.5,\"x\":2,\"-3\":2,\"0\":2,\"8\":\"2\","
       "\"9\":99,\"10\":0.1,\"11\":null,\"12 \":2,\"99999999999\":2}}",
       {{7, 1.5}},
       "Ctrl+Alt+Z"},
      {"{\"game_zoom\":[1,2],\"boss_key\":5}", {}, "Ctrl+Alt+Z"},
      {"{\"game_zoom\":\"7:2\",\"boss_key\":\"" + long_key + "\"}",
       {},
       "Ctrl+Alt+Z"},
      {"{\"autorun\":1,\"boss_key\":\"F9\"", {}, "Ctrl+Alt+Z"},  // not JSON
      {"{\"boss_key\":\"F9\"}", {}, "F9"},
  };
  for (const Case& c : cases) {
    StateEnv env;
    ASSERT_TRUE(WriteProtectedFile("prefs.dat", c.payload));
    LoadPrefs();
    EXPECT_EQ(g_prefs.game_zoom, c.zoom) << c.payload;
    EXPECT_EQ(g_prefs.boss_key, c.boss_key) << c.payload;
  }
  // A file listing more games than are kept loads only that many.
  StateEnv env;
  std::string many = "{\"game_zoom\":{";
  for (int i = 1; i <= 2000; ++i)
    many += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\":1.5";
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", many + "}}"));
  LoadPrefs();
  // All 2000 entries have valid ids and factors, so only the limit decides how many are kept.
  EXPECT_EQ(g_prefs.game_zoom.size(), kMaxZoomedGames);
}

// window_places is written only when not empty, after boss_key. Names are sorted as strings, so
// "game:7" precedes "lobby". Each place is [x,y,w,h], and a negative x is accepted.
TEST(PrefsTest, WindowPlacesAreWrittenLastAndHostileOnesDropped) {
  StateEnv env;
  LoadPrefs();
  EXPECT_TRUE(g_prefs.window_places.empty());
  g_prefs.boss_key = "F9";
  g_prefs.window_places = {{"lobby", {-20, 40, 1000, 600}},
                           {"game:7", {5, 6, 1024, 640}}};
  SavePrefs();
  // After every older key, so that an older box reads the rest unchanged.
  EXPECT_EQ(test::ReadPayload("prefs.dat"),
            "{\"autorun\":0,\"close_tray\":1,\"max_tabs\":3,\"report\":1,"
            "\"remember_user\":\"\",\"session_id\":\"\","
            "\"hibernate_minutes\":10,\"boss_key\":\"F9\","
            "\"window_places\":{\"game:7\":[5,6,1024,640],"
            "\"lobby\":[-20,40,1000,600]}}");
  LoadPrefs();
  EXPECT_EQ(g_prefs.window_places.size(), 2u);
  EXPECT_EQ(g_prefs.window_places["lobby"], (WindowPlace{-20, 40, 1000, 600}));
  EXPECT_EQ(g_prefs.boss_key, "F9");

  // Only lobby must survive. A zero width, three numbers, a fractional number, a string, width
  // 99999, x -99999 and an empty name are each dropped on their own.
  const std::string payload =
      "{\"window_places\":{\"lobby\":[1,2,300,200],\"login\":[1,2,0,200],"
      "\"settings\":[1,2,300],\"a\":[1,2,300,2.5],\"b\":\"1,2,3,4\","
      "\"c\":[1,2,99999,200],\"d\":[-99999,2,300,200],\"\":[1,2,3,4]}}";
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", payload));
  LoadPrefs();
  EXPECT_EQ(g_prefs.window_places.size(), 1u);
  EXPECT_EQ(g_prefs.window_places["lobby"], (WindowPlace{1, 2, 300, 200}));

  std::string many = "{\"window_places\":{";
  for (int i = 1; i <= 2000; ++i)
    many += (i > 1 ? ",\"game:" : "\"game:") + std::to_string(i) +
            "\":[0,0,400,300]";
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", many + "}}"));
  LoadPrefs();
  // The 2000 places are all valid, so the size shows the cap alone.
  EXPECT_EQ(g_prefs.window_places.size(), kMaxWindowPlaces);
}

}  // namespace
}  // namespace box
