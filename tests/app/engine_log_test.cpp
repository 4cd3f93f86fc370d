// SPDX-License-Identifier: MIT
// The built executable's standard error: the engine's messages land in
// ProgramDir/cef.log, the box's own message for the player still reaches
// the terminal.
#include <sys/stat.h>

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

class EngineLogTest : public test::InstalledBoxTest {
 protected:
  fs::path err_ = dir_ / "stderr.txt";
};

TEST_F(EngineLogTest, TheEnginesStartMessagesLandInCefLog) {
  // Offscreen, the engine starts without OpenGL and reports its context
  // (the "qt.webenginecontext" lines) on standard error.
  BoxProcess box(prog_ / "di_rar", Env(), {}, err_);
  ASSERT_TRUE(box.started());
  const bool logged = test::PollUntil(
      [&] {
        return ReadAll(prog_ / "cef.log").find("qt.webenginecontext") !=
               std::string::npos;
      },
      std::chrono::seconds(90));
  box.Kill();
  EXPECT_TRUE(logged) << ReadAll(prog_ / "box.log");
  EXPECT_EQ(ReadAll(err_), "");
  struct stat st {};
  ASSERT_EQ(::stat((prog_ / "cef.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EngineLogTest, TheBoxsOwnMessageStillReachesTheTerminal) {
  // No display at all: the engine cannot start, which the box says on its
  // real standard error while cef.log is already being written.
  std::map<std::string, std::string> env = Env();
  env["QT_QPA_PLATFORM"] = "xcb";
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  BoxProcess box(prog_ / "di_rar", env, {}, err_);
  ASSERT_TRUE(box.started());
  EXPECT_EQ(box.Wait(std::chrono::seconds(60)), 3);
  EXPECT_EQ(ReadAll(err_), "浏览器内核初始化失败，请重启程序。\n");
  EXPECT_TRUE(fs::exists(prog_ / "cef.log"));
  EXPECT_EQ(ReadAll(prog_ / "cef.log").find("浏览器内核初始化失败"),
            std::string::npos);
}

}  // namespace
}  // namespace box
