// SPDX-License-Identifier: MIT
// The built box starting over hostile stored files: FIFOs in place of its
// logs and update files do not hold it up, what the update check says
// before the log opens reaches the log, and alts it cannot read are kept
// aside with a notice to the player.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "state/data_folder.h"
#include "state/site_config.h"
#include "tests/app/installed_box.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "update/update_folder.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::BoxProcess;
using test::ReadAll;

constexpr std::string_view kStarted = "[box] CefInitialize OK\r\n";

class StoredFilesTest : public test::InstalledBoxTest {
 protected:
  StoredFilesTest() {
    const nlohmann::json site = nlohmann::json::parse(ReadAll(BOX_SITE_FILE));
    g_site.code = site.value("code", std::string());
    g_site.spid = site.value("spid", std::string());
  }
  ~StoredFilesTest() override {
    g_site = saved_;
    ResetDataFolderForTest();
  }

  // Runs `body` with this process seeing the box's folders.
  template <typename Body>
  void AsTheBox(Body body) {
    const auto env = Env();
    test::ScopedEnv local("LOCALAPPDATA", env.at("LOCALAPPDATA"));
    test::ScopedEnv config("XDG_CONFIG_HOME", env.at("XDG_CONFIG_HOME"));
    test::ScopedEnv data("XDG_DATA_HOME", env.at("XDG_DATA_HOME"));
    test::ScopedEnv home("HOME", env.at("HOME"));
    ResetDataFolderForTest();
    body();
    ResetDataFolderForTest();
  }

  // Starts the box and waits until it has started its engine (true) or 90 s
  // have passed; then ends it.
  bool StartsUp() {
    BoxProcess box(prog_ / "di_rar", Env(), {}, err_);
    if (!box.started()) return false;
    const bool started = test::PollUntil(
        [&] {
          return ReadAll(prog_ / "box.log").find(kStarted) != std::string::npos;
        },
        std::chrono::seconds(90));
    // The notices come from the engine's first round; wait for that too.
    if (started && wait_for_stderr_.size() > 0)
      test::PollUntil(
          [&] {
            return ReadAll(err_).find(wait_for_stderr_) != std::string::npos;
          },
          std::chrono::seconds(60));
    box.Kill();
    return started;
  }

  std::vector<fs::path> Aside(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with(name))
        found.push_back(e.path());
    return found;
  }

  SiteConfig saved_ = g_site;
  fs::path err_ = dir_ / "stderr.txt";
  std::string wait_for_stderr_;
};

TEST_F(StoredFilesTest, FifosInPlaceOfLogsAndUpdateRecordDoNotHoldTheStart) {
  fs::path pending;
  AsTheBox([&] { pending = UpdatePendingPath(); });
  for (const fs::path& p : {prog_ / "box.log", prog_ / "cef.log", pending})
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  ASSERT_TRUE(StartsUp()) << "hung on a FIFO";
  EXPECT_TRUE(fs::is_regular_file(prog_ / "box.log"));
  EXPECT_TRUE(fs::is_regular_file(prog_ / "cef.log"));
  const std::vector<fs::path> logs = Aside(prog_, "box.log.not-a-file-");
  const std::vector<fs::path> engine = Aside(prog_, "cef.log.not-a-file-");
  ASSERT_EQ(logs.size(), 1u);
  ASSERT_EQ(engine.size(), 1u);
  EXPECT_TRUE(fs::is_fifo(logs[0]));
  const std::string err = ReadAll(err_);
  for (const fs::path& p : {logs[0], engine[0]})
    EXPECT_NE(err.find(" was not a regular file; moved to " + p.string()),
              std::string::npos)
        << err;
}

// The installer check runs before the log opens; what it says is written
// right after the start lines instead of being lost.
TEST_F(StoredFilesTest, ARefusedInstallerIsLoggedAfterTheStartLines) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& setup);
  } cases[] = {
      {"forged file",
       [](const fs::path& setup) { test::WriteAll(setup, "#!/bin/sh\n"); }},
      {"fifo", [](const fs::path& setup) { ::mkfifo(setup.c_str(), 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path setup;
    AsTheBox([&] {
      test::WriteAll(UpdatePendingPath(),
                     "{\"version\":\"9.9.9\",\"tries\":0}");
      setup = UpdateSetupPath();
    });
    c.make(setup);
    fs::remove(prog_ / "box.log");
    ASSERT_TRUE(StartsUp()) << "hung on the installer";
    const std::string log = ReadAll(prog_ / "box.log");
    const size_t start = log.find("[box] cef=");
    const size_t pending = log.find(
        "[upd] pending 9.9.9 found at startup, applying\r\n"
        "[upd] signature check failed for v9.9.9\r\n");
    EXPECT_NE(start, std::string::npos) << log;
    EXPECT_NE(pending, std::string::npos) << log;
    EXPECT_LT(start, pending) << log;
    EXPECT_FALSE(fs::exists(setup));
  }
}

TEST_F(StoredFilesTest, AltsUnderALostKeyAreKeptAsideAndThePlayerIsTold) {
  fs::path alts, key;
  std::string before;
  AsTheBox([&] {
    ASSERT_TRUE(WriteProtectedFile(
        "alts.dat", "{\"seq\":1,\"list\":[{\"id\":1,\"user\":\"xiao01\"}]}"));
    alts = DataFolder() / "alts.dat";
    before = ReadAll(alts);
  });
  key = dir_ / "home" / ".config" / "vemobox" / "user.key";
  ASSERT_TRUE(fs::remove(key));
  wait_for_stderr_ = "已保存的小号无法读取";
  ASSERT_TRUE(StartsUp());
  const std::vector<fs::path> kept =
      Aside(alts.parent_path(), "alts.dat.unreadable-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadAll(kept[0]), before);
  EXPECT_NE(
      ReadAll(prog_ / "box.log")
          .find("[box] alts.dat cannot be read (key file " + key.string() +
                " missing); moved to " + kept[0].string() + "\r\n"),
      std::string::npos)
      << ReadAll(prog_ / "box.log");
  const std::string err = ReadAll(err_);
  EXPECT_NE(err.find("已保存的小号无法读取，原文件已保留在 " +
                     kept[0].string() + "。"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("放回原来的密钥文件"), std::string::npos) << err;

  // Told once: the next start finds nothing to move and says nothing.
  fs::remove(err_);
  wait_for_stderr_.clear();
  ASSERT_TRUE(StartsUp());
  EXPECT_EQ(Aside(alts.parent_path(), "alts.dat.unreadable-").size(), 1u);
  EXPECT_EQ(ReadAll(err_).find("无法读取"), std::string::npos);
}

}  // namespace
}  // namespace box
