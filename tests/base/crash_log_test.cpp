// SPDX-License-Identifier: MIT
#include "base/crash_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "base/program_dir.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class CrashLogTest : public testing::Test {
 protected:
  CrashLogTest() { SetProgramDirForTest(dir_.path()); }

  fs::path Logs() const { return dir_ / "crashlogs"; }

  // Makes a file (a folder when `folder` is set) in crashlogs
  // with a last-write time `age` seconds before a fixed moment.
  void Add(const std::string& name, int age, bool folder = false) {
    fs::path p = Logs() / name;
    if (folder)
      fs::create_directories(p);
    else
      test::WriteAll(p, "time=\r\n");
    fs::last_write_time(p, base_ - std::chrono::seconds(age));
  }

  TempDir dir_;
  fs::file_time_type base_ = fs::file_time_type::clock::now();
};

TEST_F(CrashLogTest, FolderIsUnderTheProgramFolder) {
  EXPECT_EQ(CrashLogFolder(), (dir_.path() / "crashlogs").string());
}

TEST_F(CrashLogTest, NoFolderMeansNoCrashes) {
  EXPECT_EQ(CrashLogCount(), 0);
  EXPECT_EQ(LatestCrashStamp(), "");
}

TEST_F(CrashLogTest, CountsLogFilesOnly) {
  Add("20240305070809.log", 0);
  Add("a.b.log", 0);
  Add("notes.txt", 0);
  Add("log", 0);
  Add("x.log", 0, /*folder=*/true);
  EXPECT_EQ(CrashLogCount(), 2);
}

TEST_F(CrashLogTest, LatestStampIsTheNewestNameCut) {
  struct Entry {
    std::string name;
    int age;
    bool folder;
  };
  const struct {
    std::vector<Entry> entries;
    std::string stamp;
  } cases[] = {
      {{{"20240305070809.log", 5, false}}, "2024030507"},
      {{{"a.b.log", 5, false}}, "a"},
      {{{"short.log", 5, false}}, "short"},
      {{{".log", 5, false}}, ""},
      {{{"older0000000000.log", 50, false}, {"newer0000000000.log", 5, false}},
       "newer00000"},
      {{{"newer.log", 5, false}, {"older.log", 50, false}}, "newer"},
      {{{"file.log", 50, false}, {"newest.log", 5, true}}, "file"},
      {{{"only.log", 5, true}}, ""},
      // Ten characters, not ten bytes.
      {{{"崩溃日志一二三四五六七.log", 5, false}}, "崩溃日志一二三四五六"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Logs());
    for (const Entry& e : c.entries) Add(e.name, e.age, e.folder);
    EXPECT_EQ(LatestCrashStamp(), c.stamp) << c.entries.front().name;
  }
}

TEST_F(CrashLogTest, EqualTimesKeepTheFirstListed) {
  for (const char* name :
       {"20240101000000.log", "20240202000000.log", "20240303000000.log"})
    Add(name, 5);
  std::string first;
  for (const fs::directory_entry& e : fs::directory_iterator(Logs())) {
    first = e.path().filename().string().substr(0, 10);
    break;
  }
  EXPECT_EQ(LatestCrashStamp(), first);
}

}  // namespace
}  // namespace box
