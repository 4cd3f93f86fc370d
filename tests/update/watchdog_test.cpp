// SPDX-License-Identifier: MIT
// The installer hand-over with real processes: the probe plays the box, the
// fake setup.exe records how and when it was run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/update/update_fixture.h"
#include "update/installer_command.h"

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

TEST(WatchdogTest, RunsTheCheckedCopyWhenSetupChangesAfterTheCheck) {
  UpdateSandbox sandbox("1.0.0");
  WriteAll(sandbox.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");
  // The signed installer records where it runs from and who may enter there.
  const std::string genuine =
      "#!/bin/sh\n"
      "echo \"signed $(stat -c %a \"${0%/*}\") $0\" >> \"$FAKE_SETUP_RUNS\"\n";
  WriteAll(sandbox.setup(), genuine);
  chmod(sandbox.setup().c_str(), 0755);
  WriteAll(sandbox.folder() / "setup.exe.sig",
           SignInstaller(genuine, "1.0.1", sandbox.secret_key()));
  // What takes setup.exe's place once the box has checked it and handed it
  // over, while the watchdog waits for the box to end.
  const fs::path forged = sandbox.root() / "forged.exe";
  WriteAll(forged, "#!/bin/sh\necho forged >> \"$FAKE_SETUP_RUNS\"\n");

  EXPECT_EQ(RunProbe(sandbox, "1.0.0",
                     {"apply-quit", "replace-setup:" + forged.string()}),
            "apply=1\n");
  // One "rm" removes the record and then the download: wait for the last.
  ASSERT_TRUE(WaitUntil([&] {
    return !fs::exists(sandbox.pending()) && !fs::exists(sandbox.setup());
  }));
  ASSERT_EQ(sandbox.Runs().size(), 1u);
  const std::string run = sandbox.Runs()[0];
  ASSERT_TRUE(run.starts_with("signed 700 ")) << run;
  // A copy alone in a folder of its own in the update folder, gone after.
  const fs::path copy = run.substr(11);
  EXPECT_EQ(copy.filename(), "setup.exe");
  EXPECT_EQ(copy.parent_path().parent_path(), sandbox.folder());
  EXPECT_TRUE(copy.parent_path().filename().string().starts_with("run-"));
  EXPECT_FALSE(fs::exists(copy.parent_path()));  // removed before the rest
}

// The copy the watchdog runs, checked where it lies.
TEST(InstallerCopyTest, OnlyASignedRegularFileBecomesACopy) {
  UpdateSandbox sandbox("1.0.0");
  sandbox.WriteFakeSetup("1.0.1");
  const std::string sig = ReadAll(sandbox.folder() / "setup.exe.sig");
  const fs::path link = sandbox.root() / "link.exe";
  fs::create_symlink(sandbox.setup(), link);
  struct Case {
    const char* name;
    fs::path setup;
    std::string version;
    InstallerCopy expected;
  } cases[] = {
      {"signed", sandbox.setup(), "1.0.1", InstallerCopy::kReady},
      {"other version", sandbox.setup(), "1.0.2", InstallerCopy::kBadSignature},
      {"link to the signed file", link, "1.0.1", InstallerCopy::kFileError},
      {"missing", sandbox.root() / "missing.exe", "1.0.1",
       InstallerCopy::kFileError},
      {"folder", sandbox.root(), "1.0.1", InstallerCopy::kFileError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = sandbox.root() / "runs" / c.name;
    fs::create_directories(folder);
    fs::path copy;
    EXPECT_EQ(CopyCheckedInstaller(c.setup, folder, c.version, sig,
                                   sandbox.public_key(), &copy),
              c.expected);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
      ++entries;
    if (c.expected != InstallerCopy::kReady) {
      EXPECT_EQ(entries, 0);  // nothing is left behind
      continue;
    }
    ASSERT_EQ(entries, 1);
    EXPECT_EQ(copy.parent_path().parent_path(), folder);
    EXPECT_EQ(ReadAll(copy), ReadAll(sandbox.setup()));
    struct stat st {};
    ASSERT_EQ(stat(copy.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

}  // namespace
}  // namespace box
