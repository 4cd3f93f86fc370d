// SPDX-License-Identifier: MIT
// The installer hand-over with real processes: the probe plays the box, the
// fake setup.exe records how and when it was run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/update/update_fixture.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::RunProbe;
using test::UpdateSandbox;
using test::WaitUntil;
using test::WriteAll;
using ::testing::HasSubstr;

constexpr char kArgs[] =
    "/VERYSILENT /NORESTART /SUPPRESSMSGBOXES /NOCANCEL /NORESTARTAPPLICATIONS";

bool Ended(const std::string& owner_line) {
  return owner_line.ends_with("owner=gone") || owner_line.ends_with("owner=Z");
}

TEST(WatchdogTest, RunsSetupAfterTheProcessHasEndedAndCleansUp) {
  UpdateSandbox sandbox("1.0.0");
  sandbox.WriteFakeSetup();
  WriteAll(sandbox.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");
  // The probe stays alive a while after starting the watchdog.
  EXPECT_EQ(RunProbe(sandbox, "1.0.0", {"apply-quit", "sleep:1200"}),
            "apply=1\n");
  EXPECT_THAT(ReadAll(sandbox.log()),
              HasSubstr("[upd] watchdog started for 1.0.1 (quit)\r\n"));
  // One "rm" removes the three files in turn: wait for the last of them.
  ASSERT_TRUE(WaitUntil([&] {
    return !fs::exists(sandbox.pending()) && !fs::exists(sandbox.setup()) &&
           !fs::exists(sandbox.folder() / "setup.exe.sig");
  }));
  ASSERT_EQ(sandbox.Runs().size(), 1u);
  EXPECT_TRUE(sandbox.Runs()[0].starts_with(std::string(kArgs) + " owner="));
  EXPECT_TRUE(Ended(sandbox.Runs()[0])) << sandbox.Runs()[0];
}

TEST(WatchdogTest, RelaunchAddsTheLaunchArgument) {
  UpdateSandbox sandbox("1.0.0");
  sandbox.WriteFakeSetup();
  WriteAll(sandbox.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");
  EXPECT_EQ(RunProbe(sandbox, "1.0.0", {"startup"}), "startup=1\n");
  ASSERT_TRUE(WaitUntil([&] { return !fs::exists(sandbox.pending()); }));
  ASSERT_EQ(sandbox.Runs().size(), 1u);
  EXPECT_TRUE(
      sandbox.Runs()[0].starts_with(std::string(kArgs) + " /LAUNCH=1 owner="));
  EXPECT_EQ(ReadAll(sandbox.log()),
            "[upd] pending 1.0.1 found at startup, applying\r\n"
            "[upd] watchdog started for 1.0.1 (relaunch)\r\n");
}

TEST(WatchdogTest, SecondApplyInOneProcessStartsNothing) {
  UpdateSandbox sandbox("1.0.0");
  sandbox.WriteFakeSetup();
  sandbox.SetSetupExitCode(1);
  WriteAll(sandbox.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");
  EXPECT_EQ(RunProbe(sandbox, "1.0.0", {"apply-relaunch", "apply-quit"}),
            "apply=1\napply=1\n");
  ASSERT_TRUE(WaitUntil([&] { return sandbox.Runs().size() == 1; }));
  EXPECT_EQ(ReadAll(sandbox.pending()), "{\"version\":\"1.0.1\",\"tries\":1}");
}

TEST(WatchdogTest, FailingInstallerIsTriedTwiceAcrossRestarts) {
  UpdateSandbox sandbox("1.0.0");
  sandbox.WriteFakeSetup();
  sandbox.SetSetupExitCode(3);
  WriteAll(sandbox.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");

  // First run: started at exit; setup fails and leaves both files.
  EXPECT_EQ(RunProbe(sandbox, "1.0.0", {"apply-quit"}), "apply=1\n");
  ASSERT_TRUE(WaitUntil([&] { return sandbox.Runs().size() == 1; }));
  EXPECT_EQ(ReadAll(sandbox.pending()), "{\"version\":\"1.0.1\",\"tries\":1}");
  EXPECT_TRUE(fs::exists(sandbox.setup()));

  // Next start: the start-up check hands over again (tries 2).
  EXPECT_EQ(RunProbe(sandbox, "1.0.0", {"startup"}), "startup=1\n");
  ASSERT_TRUE(WaitUntil([&] { return sandbox.Runs().size() == 2; }));
  EXPECT_EQ(ReadAll(sandbox.pending()), "{\"version\":\"1.0.1\",\"tries\":2}");

  // Third start: gives up, removes the files and goes on starting.
  EXPECT_EQ(RunProbe(sandbox, "1.0.0", {"startup"}), "startup=0\n");
  EXPECT_FALSE(fs::exists(sandbox.pending()));
  EXPECT_FALSE(fs::exists(sandbox.setup()));
  EXPECT_EQ(ReadAll(sandbox.log()),
            "[upd] pending 1.0.1 found at startup, applying\r\n"
            "[upd] give up 1.0.1 after 2 tries\r\n");
  EXPECT_EQ(sandbox.Runs().size(), 2u);
}

}  // namespace
}  // namespace box
