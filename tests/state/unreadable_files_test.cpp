// SPDX-License-Identifier: MIT
// Stored files the box cannot read: prefs.dat and alts.dat under a lost or
// other key, without read permission or damaged are moved aside before
// anything is saved in their place, never overwritten; a stored alt record
// nested far too deep is refused instead of overflowing the stack.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_log.h"
#include "platform/data_protection.h"
#include "tests/state/state_env.h"
#include "tests/support/process_support.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::StateEnv;

// The files in the data folder named <name>.unreadable-<stamp>[-n].
std::vector<fs::path> SetAsideOf(const std::string& name) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(DataFolder()))
    if (e.path().filename().string().starts_with(name + ".unreadable-"))
      found.push_back(e.path());
  return found;
}

// A player's stored state: the game-window limit 4 and one alt.
void SaveSomeState() {
  g_prefs.max_tabs = 4;
  ASSERT_TRUE(SavePrefs());
  UpsertAlt(1, "xiao01", "memo", "pw");
  ASSERT_EQ(g_alts.list.size(), 1u);
}

TEST(UnreadableFilesTest, LostKeyFileNeverLetsASaveReplaceTheFiles) {
  StateEnv env;
  SaveSomeState();
  const std::string old_key = ReadAll(env.KeyFile());
  const std::string old_alts = ReadAll(env.File("alts.dat"));
  const std::string old_prefs = ReadAll(env.File("prefs.dat"));
  fs::remove(env.KeyFile());  // a new home folder, a mistaken clean-up
  const fs::path log = env.root() / "box.log";
  OpenRunLog(log);
  TakeSetAsideFiles();  // what earlier tests left

  LoadPrefs();
  LoadAlts();
  EXPECT_EQ(g_prefs.max_tabs, 3);
  EXPECT_TRUE(g_alts.list.empty());
  // The player adds an alt and changes a setting: both saves make a new key
  // and new files, the old ones are kept aside first.
  UpsertAlt(0, "xiao02", "", "pw2");
  g_prefs.max_tabs = 2;
  ASSERT_TRUE(SavePrefs());
  const std::vector<fs::path> alts_aside = SetAsideOf("alts.dat");
  const std::vector<fs::path> prefs_aside = SetAsideOf("prefs.dat");
  ASSERT_EQ(alts_aside.size(), 1u);
  ASSERT_EQ(prefs_aside.size(), 1u);
  EXPECT_EQ(ReadAll(alts_aside[0]), old_alts);
  EXPECT_EQ(ReadAll(prefs_aside[0]), old_prefs);
  const std::string why = "key file " + env.KeyFile().string() + " missing";
  EXPECT_EQ(ReadAll(log), "[box] alts.dat cannot be read (" + why +
                              "); moved to " + alts_aside[0].string() +
                              "\r\n[box] prefs.dat cannot be read (" + why +
                              "); moved to " + prefs_aside[0].string() +
                              "\r\n");
  // The player is told once about each.
  const std::vector<SetAsideFile> told = TakeSetAsideFiles();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].name, "alts.dat");
  EXPECT_EQ(told[0].kept, alts_aside[0]);
  EXPECT_EQ(told[1].name, "prefs.dat");
  EXPECT_TRUE(TakeSetAsideFiles().empty());
  // Later saves replace the new files as usual.
  UpsertAlt(0, "xiao03", "", "");
  EXPECT_EQ(SetAsideOf("alts.dat").size(), 1u);

  // Restoring the old key file and the file's name brings the alts back.
  test::WriteAll(env.KeyFile(), old_key);
  fs::permissions(env.KeyFile(),
                  fs::perms::owner_read | fs::perms::owner_write);
  fs::rename(alts_aside[0], env.File("alts.dat"));
  LoadAlts();
  ASSERT_EQ(g_alts.list.size(), 1u);
  EXPECT_EQ(g_alts.list[0].user, "xiao01");
  EXPECT_EQ(AltPassword(1), "pw");
}

TEST(UnreadableFilesTest, EveryReasonIsMovedAsideAtStartAndSaid) {
  struct Case {
    const char* what;
    // Makes alts.dat unreadable; returns the reason the log gives, or ""
    // when the file must stay where it is.
    std::string (*spoil)(const StateEnv& env);
  } cases[] = {
      {"another key file",
       [](const StateEnv& env) {
         fs::remove(env.KeyFile());
         EXPECT_FALSE(ProtectBytes("x").empty());  // makes a new key
         return "not readable with key file " + env.KeyFile().string();
       }},
      {"damaged blob",
       [](const StateEnv& env) {
         test::WriteAll(env.File("alts.dat"), "VMBX\x01garbage");
         return "not readable with key file " + env.KeyFile().string();
       }},
      {"another format",
       [](const StateEnv& env) {
         test::WriteAll(env.File("alts.dat"), "{\"seq\":1,\"list\":[]}");
         return std::string("damaged");
       }},
      {"no read permission",
       [](const StateEnv& env) {
         fs::permissions(env.File("alts.dat"), fs::perms::none);
         // Root reads it anyway: then nothing is unreadable.
         return std::string(::geteuid() == 0 ? "" : "Permission denied");
       }},
      {"over 16 MiB",
       [](const StateEnv& env) {
         fs::resize_file(env.File("alts.dat"), kMaxDataFileBytes + 1);
         return std::string("larger than 16 MiB");
       }},
      {"a key file others may read",
       [](const StateEnv& env) {
         fs::permissions(env.KeyFile(), fs::perms::others_read,
                         fs::perm_options::add);
         return std::string();  // the key file is what the player is told
       }},
      {"empty",
       [](const StateEnv& env) {
         test::WriteAll(env.File("alts.dat"), "");
         return std::string();  // nothing in it to keep
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateEnv env;
    SaveSomeState();
    fs::remove(env.File("prefs.dat"));  // only alts.dat is looked at
    const std::string why = c.spoil(env);
    const std::string before = ReadAll(env.File("alts.dat"));
    const fs::path log = env.root() / "box.log";
    OpenRunLog(log);
    TakeSetAsideFiles();
    LoadPrefs();
    LoadAlts();
    SetAsideUnreadableDataFiles();
    const std::vector<fs::path> aside = SetAsideOf("alts.dat");
    if (why.empty()) {
      EXPECT_TRUE(aside.empty());
      EXPECT_TRUE(fs::exists(env.File("alts.dat")));
      EXPECT_EQ(ReadAll(log), "");
      EXPECT_TRUE(TakeSetAsideFiles().empty());
      continue;
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_FALSE(fs::exists(env.File("alts.dat")));
    fs::permissions(aside[0], fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(ReadAll(aside[0]), before);
    // A file too large to read is said so at the read, as before.
    const std::string ignored = why.starts_with("larger")
                                    ? "[box] alts.dat ignored: " + why + "\r\n"
                                    : "";
    EXPECT_EQ(ReadAll(log), ignored + "[box] alts.dat cannot be read (" + why +
                                "); moved to " + aside[0].string() + "\r\n");
    EXPECT_EQ(TakeSetAsideFiles().size(), 1u);
  }
}

TEST(UnreadableFilesTest, MovingAsideNeverReplacesAnEarlierCopy) {
  StateEnv env;
  SaveSomeState();
  for (int i = 0; i < 3; ++i) {
    test::WriteAll(env.File("alts.dat"), "VMBX\x01garbage" + std::to_string(i));
    LoadAlts();
    SetAsideUnreadableDataFiles();
  }
  std::vector<std::string> kept;
  for (const fs::path& p : SetAsideOf("alts.dat")) kept.push_back(ReadAll(p));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept,
            (std::vector<std::string>{"VMBX\x01garbage0", "VMBX\x01garbage1",
                                      "VMBX\x01garbage2"}));
  TakeSetAsideFiles();
}

// A stored alt record holding a 100,000-deep object used to overflow the
// stack at every start; now the file reads as malformed, with a line.
TEST(UnreadableFilesTest, AltRecordNestedTooDeepIsRefusedWithoutACrash) {
  StateEnv env;
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1";
  deep += std::string(100000, '}');
  ASSERT_TRUE(WriteProtectedFile(
      "alts.dat",
      "{\"seq\":1,\"list\":[{\"id\":1,\"user\":\"u\",\"x\":" + deep + "}]}"));
  const fs::path log = env.root() / "box.log";
  const int code = test::RunCappedChild([&] {
    OpenRunLog(log);
    LoadAlts();
    return g_alts.list.empty() ? 0 : 3;
  });
  EXPECT_EQ(code, 0) << "-1: hung, -2: crashed, 3: loaded";
  EXPECT_EQ(ReadAll(log),
            "[box] JSON refused: nested deeper than 64 levels\r\n");

  // Nesting within the limit loads as before.
  std::string fine;
  for (int i = 0; i < 60; ++i) fine += "[";
  fine += std::string(60, ']');
  ASSERT_TRUE(WriteProtectedFile(
      "alts.dat",
      "{\"seq\":1,\"list\":[{\"id\":1,\"user\":\"u\",\"x\":" + fine + "}]}"));
  LoadAlts();
  ASSERT_EQ(g_alts.list.size(), 1u);
  EXPECT_EQ(g_alts.list[0].user, "u");
}

}  // namespace
}  // namespace box
