// SPDX-License-Identifier: MIT
// Where the hand-over socket goes: the runtime folder only when it is the
// user's own and no one else may write in it, else a private folder in the
// data folder; never a shared folder such as /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "app/single_instance.h"
#include "state/data_folder.h"
#include "tests/state/state_env.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {
namespace fs = std::filesystem;

// Only the 0700 folder is taken. The 01777 folder, the 0770 folder, a link (even one to the
// private folder), a missing path and a relative path all fall back to DataFolder()/run with a
// reason. A nullopt or empty value falls back with an empty reason.
TEST(InstanceFolder, RuntimeFolderIsUsedOnlyWhenPrivate) {
  test::StateEnv env;
  test::TempDir dir;
  fs::create_directory(dir / "private");
  ::chmod((dir / "private").c_str(), 0700);
  fs::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 01777);
  fs::create_directory(dir / "group");
  ::chmod((dir / "group").c_str(), 0770);
  fs::create_directory_symlink(dir / "private", dir / "link");
  const fs::path own = DataFolder() / "run";
  const struct {
    std::optional<std::string> runtime;
    fs::path folder;
    std::string refused;
  } cases[] = {
      {(dir / "private").string(), dir / "private", ""},
      {std::nullopt, own, ""},
      {"", own, ""},
      {"relative/run", own, "not an absolute path"},
      {(dir / "shared").string(), own, "others may write in it"},
      {(dir / "group").string(), own, "others may write in it"},
      {(dir / "link").string(), own, "a link"},
      {(dir / "missing").string(), own, "missing"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    // Starting from "unset" shows that InstanceFolder writes the reason in every case, an empty
    // one included.
    std::string refused = "unset";
    EXPECT_EQ(InstanceFolder(&refused), c.folder) << c.runtime.value_or("-");
    EXPECT_EQ(refused, c.refused) << c.runtime.value_or("-");
  }
  // lstat shows the fallback is a real folder, not a link, with mode exactly 0700.
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(InstanceFolder, HostileFolderInTheDataFolderIsRefused) {
  test::StateEnv env;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  test::TempDir dir;
  fs::create_directory(dir / "elsewhere");
  ::chmod((dir / "elsewhere").c_str(), 0777);
  // DataFolder()/run is a link to a world-writable folder, so the fallback is refused too and an
  // empty path comes back.
  fs::create_directory_symlink(dir / "elsewhere", DataFolder() / "run");
  EXPECT_EQ(InstanceFolder(), fs::path());
  struct stat st {};
  // The target keeps mode 0777: InstanceFolder did not change permissions through the link.
  ASSERT_EQ(::stat((dir / "elsewhere").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
}

}  // namespace
}  // namespace box
