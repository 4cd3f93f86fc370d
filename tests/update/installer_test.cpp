// SPDX-License-Identifier: MIT
// setup.exe built from a small program folder and run as the watchdog runs
// it: first install, update in place, relaunch, and refusal of damage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "state/data_folder.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tests/update/update_fixture.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::kSilentInstall;
using test::ReadAll;
using test::RunShell;
using test::ScopedEnv;
using test::ShellQuote;
using test::TempDir;
using test::WaitUntil;
using test::WriteAll;

std::string Quote(const fs::path& path) { return ShellQuote(path.string()); }

class InstallerTest : public ::testing::Test {
 protected:
  // A program folder whose di_rar records where and how it was started.
  fs::path Program(const std::string& version) {
    fs::path dir = tmp_ / ("program-" + version);
    WriteAll(dir / "di_rar",
             "#!/bin/sh\n"
             "echo \"" +
                 version +
                 " $PWD pid=${UPD_PID:-none}\" >> "
                 "\"$LAUNCH_RECORD\"\n");
    chmod((dir / "di_rar").c_str(), 0755);
    WriteAll(dir / "ui/lobby.html", "lobby " + version);
    WriteAll(dir / ("ui/only-in-" + version + ".html"), "x");
    WriteAll(dir / "box.log", "run log of the build, not shipped");
    return dir;
  }

  fs::path Build(const std::string& version) {
    fs::path out = tmp_ / ("setup-" + version + ".exe");
    EXPECT_EQ(
        RunShell("sh " + Quote(BOX_MAKE_INSTALLER) + " " +
                 Quote(BOX_INSTALLER_STUB) + " " + Quote(Program(version)) +
                 " site1 " + version + " " + Quote(out)),
        0);
    return out;
  }

  int Run(const fs::path& setup, const std::string& args) {
    return RunShell(Quote(setup) + " " + args + " >/dev/null 2>&1");
  }

  fs::path Record() const { return tmp_ / "local/VEMOBox/site1/install.path"; }
  fs::path DefaultDir() const { return tmp_ / "local/VEMOBox/site1/box"; }

  TempDir tmp_;
  ScopedEnv local_{"LOCALAPPDATA", (tmp_ / "local").string()};
  ScopedEnv record_{"LAUNCH_RECORD", (tmp_ / "launches.txt").string()};
  ScopedEnv upd_pid_{"UPD_PID", "12345"};
};

TEST_F(InstallerTest, FirstInstallGoesToTheDefaultFolderAndIsRecorded) {
  fs::path setup = Build("1.0.0");
  ASSERT_EQ(Run(setup, kSilentInstall), 0);
  EXPECT_EQ(ReadAll(DefaultDir() / "ui/lobby.html"), "lobby 1.0.0");
  EXPECT_FALSE(fs::exists(DefaultDir() / "box.log"));
  EXPECT_EQ(ReadAll(Record()), DefaultDir().string() + "\n");
  EXPECT_FALSE(fs::exists(tmp_ / "launches.txt"));  // no /LAUNCH=1
}

TEST_F(InstallerTest, UpdateReplacesTheRecordedFolderKeepingRunData) {
  fs::path chosen = tmp_ / "games/my box";
  ASSERT_EQ(Run(Build("1.0.0"), std::string(kSilentInstall) +
                                    " '/DIR=" + chosen.string() + "'"),
            0);
  WriteAll(chosen / "profiles/alt1/cookies", "alt session");
  WriteAll(chosen / "box.log", "[box] bye\r\n");
  WriteAll(chosen / "cache/state", "main profile");

  ASSERT_EQ(Run(Build("1.0.1"), std::string(kSilentInstall) + " /LAUNCH=1"), 0);
  EXPECT_EQ(ReadAll(chosen / "ui/lobby.html"), "lobby 1.0.1");
  EXPECT_TRUE(fs::exists(chosen / "ui/only-in-1.0.1.html"));
  EXPECT_FALSE(fs::exists(chosen / "ui/only-in-1.0.0.html"));
  EXPECT_EQ(ReadAll(chosen / "profiles/alt1/cookies"), "alt session");
  EXPECT_EQ(ReadAll(chosen / "box.log"), "[box] bye\r\n");
  EXPECT_EQ(ReadAll(chosen / "cache/state"), "main profile");
  EXPECT_FALSE(fs::exists(DefaultDir()));
  // Nothing is left beside the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator(chosen.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1);
  // Relaunched in its folder, without the hand-over's variables.
  ASSERT_TRUE(
      WaitUntil([&] { return !ReadAll(tmp_ / "launches.txt").empty(); }));
  EXPECT_EQ(ReadAll(tmp_ / "launches.txt"),
            "1.0.1 " + chosen.string() + " pid=none\n");
}

TEST_F(InstallerTest, DamagedOrMisusedInstallerChangesNothing) {
  fs::path good = Build("1.0.0");
  ASSERT_EQ(Run(good, kSilentInstall), 0);
  std::string bytes = ReadAll(Build("1.0.1"));
  fs::path damaged = tmp_ / "damaged.exe";
  WriteAll(damaged, bytes.substr(0, bytes.size() - 2000));
  chmod(damaged.c_str(), 0755);
  EXPECT_NE(Run(damaged, kSilentInstall), 0);
  EXPECT_EQ(Run(good, "/UNKNOWN"), 2);
  EXPECT_EQ(ReadAll(DefaultDir() / "ui/lobby.html"), "lobby 1.0.0");
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator(DefaultDir().parent_path()))
    ++entries;
  EXPECT_EQ(entries, 2);  // the folder and its record
}

TEST_F(InstallerTest, FoldersNamedBeforehandBesideTheProgramStayOutOfIt) {
  const fs::path chosen = tmp_ / "games/box";
  ASSERT_EQ(Run(Build("1.0.0"), std::string(kSilentInstall) +
                                    " '/DIR=" + chosen.string() + "'"),
            0);
  const fs::path setup = Build("1.0.1");
  // Folders named after setup's process number, made before it starts: the
  // shell execs setup, so setup runs with the number the shell had.
  const std::string plant =
      "mkdir -p \"$0.old.$$/planted\" \"$0.new.$$\" && "
      "echo theirs > \"$0.old.$$/planted/file\" && "
      "echo theirs > \"$0.new.$$/file\" && exec \"$1\" " +
      std::string(kSilentInstall);
  ASSERT_EQ(RunShell("sh -c " + Quote(plant) + " " + Quote(chosen) + " " +
                     Quote(setup) + " >/dev/null 2>&1"),
            0);
  EXPECT_EQ(ReadAll(chosen / "ui/lobby.html"), "lobby 1.0.1");
  EXPECT_FALSE(fs::exists(chosen / "planted"));
  EXPECT_FALSE(fs::exists(chosen / "box"));
  EXPECT_FALSE(fs::exists(chosen / "file"));
  // The planted folders are left as they were, and setup leaves nothing else.
  int planted = 0, entries = 0;
  for (const auto& e : fs::directory_iterator(chosen.parent_path())) {
    ++entries;
    const std::string name = e.path().filename().string();
    if (name.starts_with("box.old.")) {
      EXPECT_EQ(ReadAll(e.path() / "planted/file"), "theirs\n");
      ++planted;
    } else if (name.starts_with("box.new.")) {
      EXPECT_EQ(ReadAll(e.path() / "file"), "theirs\n");
      ++planted;
    }
  }
  EXPECT_EQ(planted, 2);
  EXPECT_EQ(entries, 3);
}

TEST_F(InstallerTest, UnwritableTargetFails) {
  fs::path blocker = tmp_ / "blocker";
  WriteAll(blocker, "a file, not a folder");
  EXPECT_NE(Run(Build("1.0.0"), std::string(kSilentInstall) + " '/DIR=" +
                                    (blocker / "box").string() + "'"),
            0);
  EXPECT_FALSE(fs::exists(Record()));
}

// The installer keeps its records under the box's own data root, on both
// sides of the length limit of LOCALAPPDATA, so that /PURGE finds the
// player's data where the box put it.
TEST_F(InstallerTest, RecordsLieUnderTheBoxsDataRoot) {
  const fs::path setup = Build("1.0.0");
  ScopedEnv xdg("XDG_DATA_HOME", (tmp_ / "xdg").string());
  for (size_t units : {kMaxLocalAppDataUnits, kMaxLocalAppDataUnits + 1}) {
    // A value of exactly `units` characters, in short components.
    std::string value = (tmp_ / ("l" + std::to_string(units))).string() + "/";
    for (size_t run = 0; value.size() < units; ++run)
      value += run % 60 == 59 && value.size() + 1 < units ? '/' : 'x';
    ScopedEnv local("LOCALAPPDATA", value);
    ASSERT_EQ(Run(setup, kSilentInstall), 0) << units;
    const fs::path record = DataRoot() / "VEMOBox/site1/install.path";
    EXPECT_EQ(ReadAll(record), (record.parent_path() / "box").string() + "\n")
        << units;
  }
}

}  // namespace
}  // namespace box
