// SPDX-License-Identifier: MIT
// The built executable run from a program folder of its own: one box per
// site and user (started twice, and after a crash), and a key file it
// refuses, which the player is told about at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/app/installed_box.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::BoxProcess;
using test::ReadAll;
using test::TempDir;

class SingleInstanceTest : public test::InstalledBoxTest {
 protected:
  std::string Log() const { return ReadAll(prog_ / "box.log"); }
  bool LogHas(const std::string& text) const {
    return Log().find(text) != std::string::npos;
  }
  bool WaitForLog(const std::string& text) const {
    return test::PollUntil([&] { return LogHas(text); },
                           std::chrono::seconds(90));
  }
};

TEST_F(SingleInstanceTest, SecondStartHandsOverAndCrashedBoxBlocksNothing) {
  const auto limit = std::chrono::seconds(60);
  BoxProcess first(prog_ / "di_rar", Env());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitForLog("[box] CefInitialize OK"));

  // A second start ends at once, and the first brings its window forward.
  BoxProcess second(prog_ / "di_rar", Env());
  EXPECT_EQ(second.Wait(limit), 0);
  EXPECT_TRUE(
      WaitForLog("[box] another start asked for the front window: login"));
  EXPECT_TRUE(
      LogHas("[box] already running: this start handed over and ended\r\n"));
  EXPECT_FALSE(first.Ended());
  // Both lines went into the running box's log, which was not emptied.
  EXPECT_EQ(Log().find("=============================================="), 0u);

  // The engine's helpers and the configuration dump still run beside it.
  BoxProcess helper(prog_ / "di_rar", Env(), {"--type=renderer"});
  EXPECT_EQ(helper.Wait(limit), 0);
  BoxProcess dump(prog_ / "di_rar", Env(),
                  {"--dump-config", (dir_ / "dump.txt").string()});
  EXPECT_EQ(dump.Wait(limit), 0);
  EXPECT_TRUE(fs::exists(dir_ / "dump.txt"));
  EXPECT_FALSE(first.Ended());

  // A box that crashed leaves its lock behind; the next start is the box.
  first.Kill();
  fs::remove(prog_ / "box.log");
  BoxProcess next(prog_ / "di_rar", Env());
  ASSERT_TRUE(WaitForLog("[box] CefInitialize OK"));
  EXPECT_FALSE(next.Ended());
  EXPECT_FALSE(LogHas("already running"));
}

TEST_F(SingleInstanceTest, RefusedKeyFileIsToldOnceAtStart) {
  const fs::path key = dir_ / "home/.config/vemobox/user.key";
  test::WriteAll(key, std::string(32, 'k'));
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write |
                           fs::perms::group_read | fs::perms::others_read);
  BoxProcess box(prog_ / "di_rar", Env());
  ASSERT_TRUE(WaitForLog("[box] key file " + key.string() +
                         " refused: others may read or write it\r\n"));
  EXPECT_FALSE(box.Ended());
  // The start-up probe saves nothing, so no save has been refused yet.
  EXPECT_FALSE(LogHas("failed: key file"));
  const std::string log = Log();
  EXPECT_EQ(log.find("[box] key file "), log.rfind("[box] key file "));
}

}  // namespace
}  // namespace box
