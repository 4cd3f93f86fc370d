// SPDX-License-Identifier: MIT
#include "platform/crash_handler.h"

#include <gtest/gtest.h>
#include <time.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "base/crash_log.h"
#include "base/program_dir.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(CivilTime, MatchesTheCLibraryAcrossCenturies) {
  const int64_t fixed[] = {0,           -1,         951782400,  // 2000-02-29
                           4107542400,                          // 2100-03-01
                           1709622489,  // 2024-03-05 07:08:09
                           2147483647,  2147483648, -2208988800,  // 1900-01-01
                           253402300799};  // 9999-12-31 23:59:59
  auto check = [](int64_t s) {
    time_t t = static_cast<time_t>(s);
    struct tm ref {};
    ASSERT_TRUE(gmtime_r(&t, &ref)) << s;
    platform::CivilTime c = platform::CivilTimeFromSeconds(s);
    EXPECT_EQ(c.year, ref.tm_year + 1900) << s;
    EXPECT_EQ(c.month, ref.tm_mon + 1) << s;
    EXPECT_EQ(c.day, ref.tm_mday) << s;
    EXPECT_EQ(c.hour, ref.tm_hour) << s;
    EXPECT_EQ(c.minute, ref.tm_min) << s;
    EXPECT_EQ(c.second, ref.tm_sec) << s;
  };
  for (int64_t s : fixed) check(s);
  // A sweep from 1900 to 2400 in steps that drift through every hour and day.
  for (int64_t s = -2208988800; s < 13569465600; s += 86400 * 7 + 3607)
    check(s);
}

// One crash of the helper program, with its report parsed.
struct Crash {
  test::ChildEnd end;
  std::vector<fs::path> logs;  // files in crashlogs after the crash
  time_t before = 0, after = 0;
};

Crash RunCrash(const fs::path& program_dir, const std::string& how,
               const fs::path& cwd) {
  Crash crash;
  crash.before = ::time(nullptr);
  crash.end = test::RunChild({BOX_CRASH_CHILD, program_dir.string(), how}, cwd);
  crash.after = ::time(nullptr);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(program_dir / "crashlogs", ec))
    crash.logs.push_back(e.path());
  return crash;
}

// Local time of a file stamp such as 20240305070809.
time_t StampTime(const std::string& stamp) {
  struct tm t {};
  t.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
  t.tm_mday = std::stoi(stamp.substr(6, 2));
  t.tm_hour = std::stoi(stamp.substr(8, 2));
  t.tm_min = std::stoi(stamp.substr(10, 2));
  t.tm_sec = std::stoi(stamp.substr(12, 2));
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(CrashFilter, RealCrashLeavesAFourLineLogAndDiesOfItsSignal) {
  const std::regex name_shape(R"(\d{14}\.log)");
  const std::regex text_shape(
      "time=(\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\r\n"
      "code=0x([0-9A-F]{8})\r\n"
      "address=([0-9A-F]{8,16})\r\n"
      "cef=3\\.3325\\.1749\\.ga42963a\r\n");
  const struct {
    const char* how;
    int signal;
    std::optional<uint64_t> address;  // nullopt: any address
  } cases[] = {
      {"SEGV", SIGSEGV, 0x20},  // the address written to
      {"FPE", SIGFPE, std::nullopt},
      {"ABRT", SIGABRT, 0},  // no fault address
      {"ILL", SIGILL, std::nullopt},
      {"BUS", SIGBUS, 0},                // raised, not a fault: no address
      {"STACK", SIGSEGV, std::nullopt},  // handled on the alternate stack
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    // Neither the program folder nor crashlogs exist yet.
    Crash crash = RunCrash(dir / "prog", c.how, dir.path());
    EXPECT_FALSE(crash.end.exited);
    EXPECT_EQ(crash.end.signal, c.signal);
    ASSERT_EQ(crash.logs.size(), 1u);

    std::string name = crash.logs[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, name_shape)) << name;
    std::string text = test::ReadAll(crash.logs[0]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, text_shape)) << text;
    EXPECT_EQ(m[1].str() + m[2].str() + m[3].str() + m[4].str() + m[5].str() +
                  m[6].str() + ".log",
              name);
    EXPECT_EQ(std::stoul(m[7].str(), nullptr, 16),
              static_cast<unsigned>(c.signal));
    if (c.address) {
      EXPECT_EQ(std::stoull(m[8].str(), nullptr, 16), *c.address);
    }
    // Only the user may read it (the process umask would allow others).
    EXPECT_EQ(std::filesystem::status(crash.logs[0]).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read |
                  std::filesystem::perms::owner_write);
    // The name is the local time of the crash.
    time_t at = StampTime(name.substr(0, 14));
    EXPECT_GE(at, crash.before);
    EXPECT_LE(at, crash.after);
  }
}

TEST(CrashFilter, CrashInTheSameSecondReplacesTheLog) {
  TempDir dir;
  fs::path logs = dir / "prog" / "crashlogs";
  // Fill every name the crash could take with a longer older report.
  time_t start = ::time(nullptr);
  const std::string old_report(600, 'x');
  for (time_t t = start - 1; t < start + 120; ++t) {
    struct tm local {};
    localtime_r(&t, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d%H%M%S.log", &local);
    test::WriteAll(logs / name, old_report);
  }
  size_t seeded = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(logs)) ++seeded;

  Crash crash = RunCrash(dir / "prog", "SEGV", dir.path());
  ASSERT_EQ(crash.end.signal, SIGSEGV);
  ASSERT_LT(crash.after, start + 120)
      << "crash came later than the seeded names";
  EXPECT_EQ(crash.logs.size(), seeded);
  int replaced = 0;
  for (const fs::path& p : crash.logs) {
    std::string text = test::ReadAll(p);
    if (text == old_report) continue;
    ++replaced;
    EXPECT_TRUE(text.starts_with("time=")) << text;
    EXPECT_TRUE(text.ends_with("cef=3.3325.1749.ga42963a\r\n")) << text;
  }
  EXPECT_EQ(replaced, 1);
}

// Every name the crash could take in the next two minutes, made beforehand
// by `make` (given the path); returns how many.
template <typename Make>
size_t SeedReportNames(const fs::path& logs, time_t start, Make make) {
  fs::create_directories(logs);
  size_t seeded = 0;
  for (time_t t = start - 1; t < start + 120; ++t, ++seeded) {
    struct tm local {};
    localtime_r(&t, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d%H%M%S.log", &local);
    make(logs / name);
  }
  return seeded;
}

// A report name made beforehand as a link to a file elsewhere, or as a file
// others may read: the report goes into a file of its own, owner-only, and
// what the link points at is untouched.
TEST(CrashFilter, PremadeReportNameIsNeitherFollowedNorLeftReadable) {
  const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
  for (const bool links : {true, false}) {
    SCOPED_TRACE(links ? "links" : "readable files");
    TempDir dir;
    const fs::path logs = dir / "prog" / "crashlogs";
    const fs::path victim = dir / "victim.txt";
    test::WriteAll(victim, "the player's own file");
    const time_t start = ::time(nullptr);
    const size_t seeded = SeedReportNames(logs, start, [&](const fs::path& p) {
      if (links) {
        fs::create_symlink(victim, p);
      } else {
        test::WriteAll(p, std::string(600, 'x'));
        fs::permissions(
            p, owner_only | fs::perms::group_read | fs::perms::others_read);
      }
    });
    Crash crash = RunCrash(dir / "prog", "SEGV", dir.path());
    ASSERT_EQ(crash.end.signal, SIGSEGV);
    ASSERT_LT(crash.after, start + 120)
        << "crash came later than the seeded names";
    EXPECT_EQ(crash.logs.size(), seeded);
    EXPECT_EQ(test::ReadAll(victim), "the player's own file");
    int reports = 0;
    for (const fs::path& p : crash.logs) {
      if (!test::ReadAll(p).starts_with("time=")) continue;
      ++reports;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
      EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, owner_only) << p;
    }
    EXPECT_EQ(reports, 1);
  }
}

TEST(CrashFilter, ReportIsFoundByTheQueries) {
  TempDir dir;
  Crash crash = RunCrash(dir / "prog", "ABRT", dir.path());
  ASSERT_EQ(crash.logs.size(), 1u);
  SetProgramDirForTest(dir / "prog");
  EXPECT_EQ(CrashLogCount(), 1);
  EXPECT_EQ(LatestCrashStamp(),
            crash.logs[0].filename().string().substr(0, 10));
}

}  // namespace
}  // namespace box
