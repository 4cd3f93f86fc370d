// SPDX-License-Identifier: MIT
// Where a game's screenshot goes: safe names from outside text, the
// player's pictures folder.
#include "browser/screenshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QDate>
#include <QTime>

#include "tests/support/temp_dir.h"

namespace box {
namespace {

TEST(ScreenshotTest, NamesFromOutsideTextAreSafeForAPath) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"小号一", "小号一"},
      {"alice 2", "alice 2"},
      {"../../.ssh/authorized_keys", "_._.ssh_aut"},
      {"..", "F"},
      {".", "F"},
      {"", "F"},
      {"  . .  ", "F"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_"},
      {"tab\there\nnew\x7f", "tab_here_new"},
      {"...hidden", "hidden"},
      {"end...", "end"},
      {"a....b", "a.b"},
      {std::string("bad\xff\xfe utf8"), "bad__ utf8"},
      {"\xe2\x80\xa8line", "_line"},  // U+2028
      {std::string(100, 'x'), std::string(12, 'x')},
      // Cut after whole characters (each three bytes here).
      {"一二三四五六七八九十一二三四", "一二三四五六七八九十一二"},
  };
  // The limit of 12 counts characters, not bytes: a hundred x's and fourteen three-byte characters
  // both come out 12 long, invalid bytes and control or line-separator characters each become one
  // underscore, and "F" is what an empty, blank or dot-only name turns into.
  for (const Case& c : cases)
    EXPECT_EQ(SafeNamePart(c.in, 12, "F"), c.out) << c.in;
}

// An account name full of separators and dot runs must become part of a single file name, never a
// path step out of the site's folder.
TEST(ScreenshotTest, AHostileAccountNameStaysInTheSiteFolder) {
  const std::filesystem::path pictures = "/home/p/Pictures";
  const QDateTime when(QDate(2026, 12, 13), QTime(23, 5, 9));
  struct Case {
    std::string site, game, account, file;
  };
  const std::vector<Case> cases = {
      {"维摩游戏", "仙侠 - 1服", "alice",
       "仙侠 - 1服_alice_20261213-230509.png"},
      {"维摩游戏", "game", "../../../../etc/cron.d/x",
       "game__._._._etc_cron.d_x_20261213-230509.png"},
      {"维摩游戏", "/", "..", "__账号_20261213-230509.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    const std::filesystem::path path =
        ScreenshotPath(pictures, c.site, c.game, c.account, when);
    // The parent must be exactly the pictures folder plus the site name, and the path must already
    // be in normal form, so no ".." or "." step survived.
    EXPECT_EQ(path.parent_path(), pictures / c.site);
    EXPECT_EQ(path.filename().string(), c.file);
    EXPECT_EQ(path.lexically_normal(), path);
  }
  // A hostile site name is one folder under the pictures folder.
  const std::filesystem::path odd =
      ScreenshotPath(pictures, "../..", "g", "a", when);
  // Even "../.." as a site name yields exactly one folder, named "_", directly under the pictures
  // folder.
  EXPECT_EQ(odd.parent_path().parent_path(), pictures);
  EXPECT_EQ(odd.parent_path().filename().string(), "_");
}

TEST(ScreenshotTest, PicturesFolderFollowsTheUserDirs) {
  test::TempDir home;
  test::ScopedEnv set_home("HOME", home.path().string());
  test::ScopedEnv set_config("XDG_CONFIG_HOME", (home / "config").string());
  // With no user-dirs file under XDG_CONFIG_HOME yet, the folder falls back to Pictures under
  // HOME.
  EXPECT_EQ(PicturesFolder(), home / "Pictures");
  // Once the file names a pictures folder, its quoted value is used with $HOME expanded.
  test::WriteAll(home / "config" / "user-dirs.dirs",
                 "XDG_PICTURES_DIR=\"$HOME/图片\"\n");
  EXPECT_EQ(PicturesFolder(), home / "图片");
}

}  // namespace
}  // namespace box
