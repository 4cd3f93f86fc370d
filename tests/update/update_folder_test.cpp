// SPDX-License-Identifier: MIT
#include "update/update_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/program_dir.h"
#include "state/site_config.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The folder is taken from LOCALAPPDATA if it is non-empty and short enough, then from an absolute
// XDG_DATA_HOME, then from HOME/.local/share, and last from the program folder. An empty spid
// becomes "box", and "/" and spaces become "_".
TEST(UpdateFolderTest, FollowsTheDataRootRules) {
  TempDir tmp;
  const std::string base = tmp.path().string();
  // The base path plus "/" and 520 more characters, long enough to fail the length rule whatever
  // the base is.
  const std::string long_local = base + "/" + std::string(520, 'x');
  // LOCALAPPDATA of exactly `units` characters, in short components.
  const auto local_of = [&base](size_t units) {
    std::string value = base + "/";
    // A '/' replaces every 60th character so that no component grows too long, but never as the
    // final character, so the value ends in a name of exactly `units` characters.
    for (size_t run = 0; value.size() < units; ++run)
      value += run % 60 == 59 && value.size() + 1 < units ? '/' : 'x';
    return value;
  };
  struct Case {
    std::optional<std::string> local;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string spid;
    fs::path expected;
  };
  // Worked limit: 503 characters plus "/VEMOBox" (8) is 511 and is kept, while 504 + 8 = 512 falls
  // back to XDG_DATA_HOME.
  const Case cases[] = {
      {base + "/local", base + "/xdg", base + "/home", "s1",
       fs::path(base) / "local/VEMOBox/update/s1"},
      {"", base + "/xdg", base + "/home", "s1",
       fs::path(base) / "xdg/VEMOBox/update/s1"},
      {long_local, base + "/xdg", base + "/home", "s1",
       fs::path(base) / "xdg/VEMOBox/update/s1"},
      {local_of(503), base + "/xdg", base + "/home", "s1",
       fs::path(local_of(503)) / "VEMOBox/update/s1"},
      // The data folder's rule: room for "/VEMOBox" within 511 units.
      {local_of(504), base + "/xdg", base + "/home", "s1",
       fs::path(base) / "xdg/VEMOBox/update/s1"},
      {local_of(511), base + "/xdg", base + "/home", "s1",
       fs::path(base) / "xdg/VEMOBox/update/s1"},
      {std::nullopt, std::nullopt, base + "/home", "s1",
       fs::path(base) / "home/.local/share/VEMOBox/update/s1"},
      {std::nullopt, "relative/xdg", base + "/home", "s1",
       fs::path(base) / "home/.local/share/VEMOBox/update/s1"},
      {std::nullopt, std::nullopt, std::nullopt, "s1",
       ProgramDir() / "VEMOBox/update/s1"},
      {base + "/local", std::nullopt, std::nullopt, "",
       fs::path(base) / "local/VEMOBox/update/box"},
      {base + "/local", std::nullopt, std::nullopt, "a/b c",
       fs::path(base) / "local/VEMOBox/update/a_b_c"},
  };
  SiteConfig saved = g_site;
  for (const Case& c : cases) {
    // nullopt in a case stands for a variable that is to be absent for that case.
    ScopedEnv local("LOCALAPPDATA", c.local);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    g_site.spid = c.spid;
    if (!c.home && !c.xdg && !c.local) {
      // Only the path is checked: the program folder is the build's own.
      EXPECT_EQ(UpdateRoot() / "update" / c.spid, c.expected);
      continue;
    }
    fs::path folder = UpdateFolder();
    EXPECT_EQ(folder, c.expected);
    // UpdateFolder must also create the directory, not just name it.
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(UpdateSetupPath(), c.expected / "setup.exe");
    EXPECT_EQ(UpdatePartPath(), c.expected / "setup.exe.part");
    EXPECT_EQ(UpdatePendingPath(), c.expected / "pending.json");
  }
  // g_site.spid changed on every case, so the saved site config is put back once the loop ends.
  g_site = saved;
}

}  // namespace
}  // namespace box
