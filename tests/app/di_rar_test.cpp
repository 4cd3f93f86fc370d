// SPDX-License-Identifier: MIT
// The built executable, run from a program folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::TempDir;

// The dump the built-in site file should give: nine lines, raw values.
std::string ExpectedDump() {
  nlohmann::json site = nlohmann::json::parse(ReadAll(BOX_SITE_FILE));
  std::string text;
  for (const char* key : {"code", "site", "spid", "api_base", "site_url",
                          "logo", "kf_qq", "player_group", "version"}) {
    std::string value = site.value(key, std::string());
    if (value.empty() && std::string(key) == "version") value = "1.0.0";
    text += std::string(key) + "=" + value + "\r\n";
  }
  return text;
}

class DiRarTest : public testing::Test {
 protected:
  DiRarTest() {
    // A copy, so the program folder (and any box.log) is the test's own.
    fs::create_directories(prog_);
    fs::create_directories(work_);
    fs::copy_file(fs::path(BOX_PROGRAM_DIR) / "di_rar", prog_ / "di_rar");
  }

  test::ChildEnd Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(prog_ / "di_rar").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string home = (dir_ / "home").string();
    return test::RunChild(argv, work_,
                          {{"HOME", home},
                           {"XDG_DATA_HOME", home + "/.local/share"},
                           {"XDG_CONFIG_HOME", home + "/.config"},
                           {"LOCALAPPDATA", std::nullopt},
                           {"QT_QPA_PLATFORM", "offscreen"}});
  }

  TempDir dir_;
  fs::path prog_ = dir_ / "prog";
  fs::path work_ = dir_ / "work";
};

TEST_F(DiRarTest, DumpConfigWritesTheSiteAndStops) {
  const struct {
    std::vector<std::string> args;
    std::string written;  // relative to the working folder
  } cases[] = {
      {{"--dump-config", "out.txt"}, "out.txt"},
      {{"--dump-config"}, "config.dump.txt"},
      {{"--dump-configx", "a.txt", "--dump-config", "b.txt"}, "b.txt"},
      {{"--type=renderer", "--dump-config", "sub.txt"}, "sub.txt"},
  };
  const std::string expected = ExpectedDump();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove_all(work_);
    fs::create_directories(work_);
    test::ChildEnd end = Run(c.args);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(ReadAll(work_ / c.written), expected);
    // Only the dump: no other file in the working folder, no run log.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(work_))
      ++files;
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(fs::exists(prog_ / "box.log"));
  }
}

TEST_F(DiRarTest, DumpIntoAMissingFolderStillExitsWithZero) {
  test::ChildEnd end =
      Run({"--dump-config", (dir_ / "missing" / "out.txt").string()});
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_FALSE(fs::exists(prog_ / "box.log"));
}

}  // namespace
}  // namespace box
