// SPDX-License-Identifier: MIT
// The built executable run from a program folder of its own: one box per
// data folder (started twice, from another runtime folder, with a runtime
// folder others can write in, and after a crash), and a key file it
// refuses, which the player is told about at start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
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
  size_t LogCount(const std::string& text) const {
    const std::string log = Log();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos;
         at = log.find(text, at + 1))
      ++count;
    return count;
  }
  // The box's data folder (LOCALAPPDATA/VEMOBox/<site code>).
  fs::path DataDir() const {
    const nlohmann::json site = nlohmann::json::parse(ReadAll(BOX_SITE_FILE));
    std::string code = site.value("code", std::string());
    if (code.empty()) code = site.value("spid", std::string());
    return dir_ / "home/local/VEMOBox" / code;
  }
  std::string SocketName() const {
    return "vemobox-" + DataDir().filename().string() + "-" +
           std::to_string(::geteuid()) + ".sock";
  }
  // The files directly in the data folder, with their content.
  std::map<std::string, std::string> DataFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(DataDir())) {
      if (entry.is_regular_file())
        files[entry.path().filename().string()] = ReadAll(entry.path());
    }
    return files;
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

// A desktop session and a remote shell have different runtime folders but
// one data folder: the second start cannot reach the first box's socket,
// and still ends before it reads or writes anything there.
TEST_F(SingleInstanceTest,
       SecondBoxOnTheSameDataFolderEndsFromAnyRuntimeFolder) {
  const auto limit = std::chrono::seconds(60);
  BoxProcess first(prog_ / "di_rar", Env());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitForLog("[box] CefInitialize OK"));
  // What an interrupted save left: a box that ran would delete it at start.
  test::WriteAll(DataDir() / "alts.dat.vtmp-Ab12Cd", "half a save");
  const std::map<std::string, std::string> before = DataFiles();

  const fs::path other_runtime = dir_ / "run2";
  fs::create_directories(other_runtime);
  fs::permissions(other_runtime, fs::perms::owner_all);
  std::map<std::string, std::string> env = Env();
  env["XDG_RUNTIME_DIR"] = other_runtime.string();
  BoxProcess second(prog_ / "di_rar", env);
  EXPECT_EQ(second.Wait(limit), 0);
  EXPECT_TRUE(
      LogHas("[box] already running: the running box did not answer; this "
             "start ended\r\n"));
  EXPECT_EQ(LogCount("[box] CefInitialize OK"), 1u);
  EXPECT_FALSE(first.Ended());
  EXPECT_EQ(DataFiles(), before);
  EXPECT_TRUE(before.contains("instance.lock"));
  EXPECT_FALSE(fs::exists(other_runtime / SocketName()));
}

// Without a runtime folder the socket lives in the data folder, where no
// other user can make it first.
TEST_F(SingleInstanceTest, WithoutRuntimeFolderTheSocketIsInTheDataFolder) {
  const auto limit = std::chrono::seconds(60);
  test::ChildSetup setup;
  for (const auto& [name, value] : Env()) setup.env[name] = value;
  setup.env["XDG_RUNTIME_DIR"] = std::nullopt;
  test::ChildProcess first({(prog_ / "di_rar").string()}, setup);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitForLog("[box] CefInitialize OK"));

  test::ChildProcess second({(prog_ / "di_rar").string()}, setup);
  EXPECT_EQ(second.Wait(limit), 0);
  EXPECT_TRUE(
      WaitForLog("[box] another start asked for the front window: login"));
  EXPECT_TRUE(
      LogHas("[box] already running: this start handed over and ended\r\n"));
  EXPECT_FALSE(first.Ended());
  const fs::path socket = DataDir() / "run" / SocketName();
  EXPECT_TRUE(fs::is_socket(socket)) << socket;
  struct stat st {};
  ASSERT_EQ(::lstat(socket.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Another local user made the runtime folder (or the box was started with
// a shared one) and planted a folder where the old lock file would go.
TEST_F(SingleInstanceTest, RuntimeFolderOthersCanWriteInIsNotTrusted) {
  const auto limit = std::chrono::seconds(60);
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  const std::string name = SocketName();
  fs::create_directories(shared / (name.substr(0, name.size() - 5) + ".lock"));
  std::map<std::string, std::string> env = Env();
  env["XDG_RUNTIME_DIR"] = shared.string();

  BoxProcess first(prog_ / "di_rar", env);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(WaitForLog("[box] CefInitialize OK"));
  EXPECT_TRUE(LogHas("[box] runtime folder " + shared.string() +
                     " refused (others may write in it); the hand-over socket "
                     "goes into the data folder\r\n"));
  BoxProcess second(prog_ / "di_rar", env);
  EXPECT_EQ(second.Wait(limit), 0);
  EXPECT_TRUE(
      LogHas("[box] already running: this start handed over and ended\r\n"));
  EXPECT_EQ(LogCount("[box] CefInitialize OK"), 1u);
  EXPECT_FALSE(first.Ended());
  EXPECT_FALSE(fs::exists(shared / name));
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
