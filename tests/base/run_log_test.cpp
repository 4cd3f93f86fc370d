// SPDX-License-Identifier: MIT
#include "base/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/program_dir.h"
#include "tests/support/odd_files.h"
#include "tests/support/process_support.h"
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

// What start-up steps log before the log opens (the update check, the
// preferences) is written after the start lines instead of being lost when
// the log is emptied. Run in a fresh process: nothing may have opened the
// log yet.
TEST(RunLog, LinesFromBeforeTheOpenAreWrittenOnceItIsOpen) {
  // A fresh process (the whole test runs again in it), so that no other
  // test has opened the log yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const fs::path log = dir / "box.log";
  EXPECT_EXIT(
      {
        test::WriteAll(log, "[box] last run\r\n");
        LogLine("[upd] signature check failed for v1.0.1");
        LogLineSoon("[box] prefs.dat ignored: not a regular file");
        const bool held = ReadAll(log) == "[box] last run\r\n";
        OpenRunLog(log);
        LogLine("[box] start");
        WriteHeldLines();
        LogLine("[box] after");
        WriteHeldLines();  // nothing held any more
        const bool written = ReadAll(log) ==
                             "[box] start\r\n"
                             "[upd] signature check failed for v1.0.1\r\n"
                             "[box] prefs.dat ignored: not a regular file\r\n"
                             "[box] after\r\n";
        std::error_code ec;
        fs::remove_all(dir.path(), ec);  // the child skips TempDir's clean-up
        std::exit(held ? (written ? 0 : 2) : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A FIFO (or anything else) in box.log's place must not hold the start up:
// it is moved aside, said on standard error, and a new log begins. A FIFO
// put there during the run is not waited on either.
TEST(RunLog, FifoInPlaceOfTheLogIsMovedAsideAtOnce) {
  std::vector<test::OddFile> cases = test::NotRegularFiles();
  cases.push_back({"link to /dev/null", [](const fs::path& log) {
                     fs::create_symlink("/dev/null", log);
                   }});
  for (const test::OddFile& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path log = dir / "box.log";
    c.make(log);
    const fs::path err = dir / "stderr.txt";
    const int code = test::RunCappedChild([&] {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      OpenRunLog(log);
      LogLine("[box] start");
      return 0;
    });
    EXPECT_EQ(code, 0) << "-1: hung, -2: crashed";
    EXPECT_EQ(ReadAll(log), "[box] start\r\n");
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("box.log.not-a-file-")) {
        ++aside;
        EXPECT_EQ(ReadAll(err), "[box] " + log.string() +
                                    " was not a regular file; moved to " +
                                    e.path().string() + "\n");
      }
    }
    EXPECT_EQ(aside, 1);
  }

  // Replaced by a FIFO while the box runs: the line is dropped, not waited
  // for.
  TempDir dir;
  const fs::path log = dir / "box.log";
  const int code = test::RunCappedChild([&] {
    OpenRunLog(log);
    fs::remove(log);
    ::mkfifo(log.c_str(), 0600);
    LogLine("[box] lost");
    return 0;
  });
  EXPECT_EQ(code, 0) << "-1: hung, -2: crashed";
  EXPECT_TRUE(fs::is_fifo(log));
}

// box.log stops growing at its cap with one line saying so; the next start
// empties it and logs again.
TEST(RunLog, LogStopsAtItsCapWithOneLine) {
  TempDir dir;
  const fs::path log = dir / "box.log";
  OpenRunLog(log);
  const std::string chunk(64 * 1024 - 2, 'x');
  const int64_t lines = kRunLogMaxBytes / (64 * 1024);
  for (int64_t i = 0; i < lines; ++i) LogLine(chunk);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(log)), kRunLogMaxBytes);
  LogLine("[box] one too many");
  LogLine("[box] dropped");
  const std::string full = std::string(kRunLogFullLine) + "\r\n";
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(log)),
            kRunLogMaxBytes + static_cast<int64_t>(full.size()));
  const std::string text = ReadAll(log);
  EXPECT_EQ(text.substr(text.size() - full.size() - 2), "\r\n" + full);
  OpenRunLog(log);
  LogLine("[box] next start");
  EXPECT_EQ(ReadAll(log), "[box] next start\r\n");
}

}  // namespace
}  // namespace box
