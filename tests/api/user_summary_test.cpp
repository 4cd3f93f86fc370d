// SPDX-License-Identifier: MIT
// The user summary text.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "api/user_summary.h"
#include "base/json_text.h"
#include "base/program_dir.h"
#include "platform/files.h"
#include "state/alt_store.h"
#include "tests/api/api_test_env.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

class UserSummaryTest : public ApiTest {};

// The crash folder holds two .log files and one other file. Only the logs are expected to count
// (crash_count 2). crash_last is expected to be the first ten characters of the name of the log
// written last, which the write times below make the second one.
TEST_F(UserSummaryTest, BuildsTheSummaryInItsKeyOrder) {
  const auto crash_dir = ProgramDir() / "crashlogs";
  std::filesystem::remove_all(crash_dir);
  WriteAll(crash_dir / "2026010203-04-05.log", "a");
  WriteAll(crash_dir / "2026020304-05-06.log", "b");
  WriteAll(crash_dir / "notes.txt", "c");
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(crash_dir / "2026010203-04-05.log",
                                   now - std::chrono::hours(2));
  std::filesystem::last_write_time(crash_dir / "2026020304-05-06.log",
                                   now - std::chrono::hours(1));
  // 3u << 20 is 3,145,728 bytes (3 MiB), so cache_mb must come out at least 3 whatever else the
  // profiles folder holds.
  WriteAll(ProgramDir() / "profiles" / "filler.bin",
           std::string(3u << 20, 'f'));

  // The reply has an escaped quote in name and an unknown key, extra; the expected summary keeps
  // the escape and has no extra.
  const std::string summary = UserSummaryJson(
      "{\"code\":0,\"name\":\"al\\\"ice\",\"uid\":10001,\"reg_at\":\"2025-03-"
      "02 "
      "10:11:12\",\"phone\":\"138****8000\",\"wallet\":12.5,\"recharge\":100,"
      "\"pwd_at\":\"2026-10-01\",\"extra\":1}");
  const std::string head =
      "{\"code\":0,\"name\":\"al\\\"ice\",\"uid\":10001,\"reg_at\":\"2025-03-"
      "02 "
      "10:11:12\",\"phone\":\"138****8000\",\"wallet\":12.5,\"recharge\":100,"
      "\"pwd_at\":\"2026-10-01\",\"cache_mb\":";
  // Only the prefix and suffix are compared exactly, since cache_mb depends on what else is on
  // disk.
  ASSERT_EQ(summary.compare(0, head.size(), head), 0) << summary;
  EXPECT_GE(JsonGetInt(summary, "cache_mb", -1), 3);
  const std::string tail = ",\"crash_count\":2,\"crash_last\":\"2026020304\"}";
  // Keeps the substr below from throwing when the summary is shorter than the tail.
  ASSERT_GE(summary.size(), tail.size());
  EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail);
  EXPECT_TRUE(ParseJsonObject(summary).has_value());

  // ProgramDir() outlives this test, so the filler and crash logs are removed again.
  std::filesystem::remove(ProgramDir() / "profiles" / "filler.bin");
  std::filesystem::remove_all(crash_dir);
}

TEST_F(UserSummaryTest, MissingFieldsGiveEmptyOrZero) {
  std::filesystem::remove_all(ProgramDir() / "crashlogs");
  // Empty, unparsable, null and wrongly typed input are all expected to give empty strings and
  // zeros. The crash folder was removed above, so crash_count is 0 and crash_last is empty.
  for (const std::string body :
       {"{}", "", "not json", "{\"wallet\":null,\"uid\":\"x\"}"}) {
    const std::string summary = UserSummaryJson(body);
    const std::string head =
        "{\"code\":0,\"name\":\"\",\"uid\":0,\"reg_at\":\"\",\"phone\":\"\","
        "\"wallet\":0,\"recharge\":0,\"pwd_at\":\"\",\"cache_mb\":";
    EXPECT_EQ(summary.compare(0, head.size(), head), 0) << summary;
    const std::string tail = ",\"crash_count\":0,\"crash_last\":\"\"}";
    EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail);
  }
}

}  // namespace
}  // namespace box::test
