// SPDX-License-Identifier: MIT
#include "base/run_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/program_dir.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::TempDir;

bool IsEmptyFolder(const fs::path& dir) { return fs::is_empty(dir); }

TEST(RunLog, LineBeforeOpenWritesNothing) {
  // A fresh process, so that no other test has opened the log yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  EXPECT_EXIT(
      {
        SetProgramDirForTest(dir.path());
        if (::chdir(dir.path().c_str()) != 0) std::exit(2);
        LogLine("[box] early");
        bool nothing_written = IsEmptyFolder(dir.path());
        std::error_code ec;
        fs::remove_all(dir.path(), ec);  // the child skips TempDir's clean-up
        std::exit(nothing_written ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(RunLog, OpenCreatesAnEmptyFile) {
  TempDir dir;
  OpenRunLog(dir / "box.log");
  ASSERT_TRUE(fs::exists(dir / "box.log"));
  EXPECT_EQ(fs::file_size(dir / "box.log"), 0u);
}

// The log holds addresses with tickets and what pages print: the user's
// alone, whether it is new, left readable by an older run, or recreated
// after someone removed it during the run.
TEST(RunLog, OnlyTheUserMayReadTheLog) {
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  const mode_t old_mask = ::umask(022);
  TempDir dir;
  OpenRunLog(dir / "box.log");
  EXPECT_EQ(fs::status(dir / "box.log").permissions() & fs::perms::all, owner);

  fs::permissions(dir / "box.log", fs::perms::all);
  OpenRunLog(dir / "box.log");
  EXPECT_EQ(fs::status(dir / "box.log").permissions() & fs::perms::all, owner);

  fs::remove(dir / "box.log");
  LogLine("[box] again");
  EXPECT_EQ(fs::status(dir / "box.log").permissions() & fs::perms::all, owner);
  ::umask(old_mask);
}

TEST(RunLog, OpenEmptiesTheLastRunsLog) {
  TempDir dir;
  test::WriteAll(dir / "box.log", "[box] old run\r\n");
  OpenRunLog(dir / "box.log");
  LogLine("[box] new run");
  EXPECT_EQ(ReadAll(dir / "box.log"), "[box] new run\r\n");
}

TEST(RunLog, EveryLineGetsCrLfAndIsInTheFileAtOnce) {
  TempDir dir;
  OpenRunLog(dir / "box.log");
  const struct {
    const char* text;
    const char* log_after;
  } steps[] = {
      {"[box] start", "[box] start\r\n"},
      {"[ui] ends in a break\n", "[box] start\r\n[ui] ends in a break\n\r\n"},
      {"", "[box] start\r\n[ui] ends in a break\n\r\n\r\n"},
      {"[box] FATAL: 内嵌代理配置为空",
       "[box] start\r\n[ui] ends in a break\n\r\n\r\n"
       "[box] FATAL: 内嵌代理配置为空\r\n"},
  };
  for (const auto& step : steps) {
    LogLine(step.text);
    EXPECT_EQ(ReadAll(dir / "box.log"), step.log_after) << step.text;
  }
}

TEST(RunLog, LineIsAppendedToWhatOthersWrote) {
  // A second process started from the same folder appends to the same file.
  TempDir dir;
  OpenRunLog(dir / "box.log");
  LogLine("[box] one");
  test::WriteAll(dir / "box.log", ReadAll(dir / "box.log") + "[box] other\r\n");
  LogLine("[box] two");
  EXPECT_EQ(ReadAll(dir / "box.log"),
            "[box] one\r\n[box] other\r\n[box] two\r\n");
}

TEST(RunLog, UnwritableLogLosesLinesQuietly) {
  TempDir dir;
  OpenRunLog(dir / "missing" / "box.log");
  LogLine("[box] lost");
  EXPECT_TRUE(IsEmptyFolder(dir.path()));
}

}  // namespace
}  // namespace box
