// SPDX-License-Identifier: MIT
#include "platform/process_launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace box {
namespace {

using test::ReadAll;
using test::ScopedEnv;
using test::TempDir;
using test::WaitUntil;

TEST(ProcessLaunchTest, StartsDetachedWithTheExtraEnvironment) {
  TempDir tmp;
  // This process already has UPD_PID set to "stale", so a value of 42 in the child shows that the
  // extra environment overrides what is inherited.
  ScopedEnv inherited("UPD_PID", "stale");
  ScopedEnv kept("LAUNCH_TEST_KEEP", "kept");
  auto out = tmp / "out.txt";
  // Session id and parent id are fields 6 and 4 of /proc/self/stat.
  std::string script =
      "set -- $(cat /proc/$$/stat); sid=$6\n"
      "printf '%s|%s|%s|%s|%s\\n' \"$UPD_PID\" \"$LAUNCH_TEST_KEEP\" "
      "\"$(env | grep -c '^UPD_PID=')\" \"$sid\" \"$(ls /proc/$$/fd | wc -l)\""
      " > '" +
      out.string() + ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() +
      "'\n";
  int error = 0;
  ASSERT_TRUE(platform::LaunchDetached("/bin/sh", {"-c", script},
                                       {{"UPD_PID", "42"}}, &error));
  // The script writes to a .tmp file and then renames it, so a non-empty read here is the whole
  // line and never part of one.
  ASSERT_TRUE(WaitUntil([&] { return !ReadAll(out).empty(); },
                        std::chrono::seconds(30)));
  std::string line = ReadAll(out);
  // This prefix is the overriding 42, the inherited LAUNCH_TEST_KEEP, and exactly one UPD_PID
  // entry in the child's environment.
  std::string expect_prefix = "42|kept|1|";
  ASSERT_TRUE(line.starts_with(expect_prefix)) << line;
  std::string rest = line.substr(expect_prefix.size());
  std::string sid = rest.substr(0, rest.find('|'));
  // A session id that differs from this process's shows that the child runs in a session of its
  // own.
  EXPECT_NE(std::stoi(sid), static_cast<int>(getsid(0)));
}

TEST(ProcessLaunchTest, ReportsAProgramThatCannotRun) {
  int error = 0;
  EXPECT_FALSE(
      platform::LaunchDetached("/nonexistent/program", {}, {}, &error));
  // The failure is reported through the error out-parameter as an errno value.
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace box
