// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/temp_dir.h"

namespace box {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(FilesTest, ReadAndWriteWholeFiles) {
  TempDir dir;
  std::string out = "untouched";
  EXPECT_FALSE(ReadFileBytes(dir / "missing", &out));
  EXPECT_EQ(out, "untouched");

  ASSERT_TRUE(WriteFileBytes(dir / "empty", ""));
  EXPECT_TRUE(ReadFileBytes(dir / "empty", &out));
  EXPECT_EQ(out, "");

  const std::string bytes("a\0b\r\n", 5);
  ASSERT_TRUE(WriteFileBytes(dir / "f", bytes));
  ASSERT_TRUE(WriteFileBytes(dir / "f", bytes));  // truncates, not appends
  EXPECT_TRUE(ReadFileBytes(dir / "f", &out));
  EXPECT_EQ(out, bytes);

  EXPECT_FALSE(WriteFileBytes(dir / "no" / "f", "x"));  // no folder creation
  EXPECT_FALSE(ReadFileBytes(dir.path(), &out));        // a folder
}

TEST(FilesTest, WriteReportsAShortWrite) {
  // A file size limit makes the write fall short; that must be a failure.
  TempDir dir;
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 4;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool wrote = WriteFileBytes(dir / "big", "0123456789");
  bool replaced = ReplaceFileAtomically(dir / "big2", "0123456789");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(replaced);
  EXPECT_FALSE(fs::exists(dir / "big2"));
}

TEST(FilesTest, ReplaceAtomicallyKeepsOldContentWhenItFails) {
  TempDir dir;
  ASSERT_TRUE(ReplaceFileAtomically(dir / "prefs", "old"));
  EXPECT_EQ(test::ReadAll(dir / "prefs"), "old");
  ASSERT_TRUE(ReplaceFileAtomically(dir / "prefs", "new"));
  EXPECT_EQ(test::ReadAll(dir / "prefs"), "new");
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()),
                          fs::directory_iterator()),
            1);
  if (geteuid() != 0) {  // root ignores folder permissions
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(ReplaceFileAtomically(dir / "prefs", "lost"));
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(test::ReadAll(dir / "prefs"), "new");
  }
}

TEST(FilesTest, FileExistsIsFalseForFolders) {
  TempDir dir;
  test::WriteAll(dir / "f", "x");
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir / "none"));
}

TEST(FilesTest, CreateFolderChainMakesEveryLevel) {
  TempDir dir;
  fs::path deep = dir / "a/b/c/d";
  EXPECT_TRUE(CreateFolderChain(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(CreateFolderChain(deep));
  test::WriteAll(dir / "file", "x");
  EXPECT_FALSE(CreateFolderChain(dir / "file"));
  EXPECT_FALSE(CreateFolderChain(""));
}

TEST(FilesTest, ClearFolderCountsSizesAndKeepsTheFolder) {
  TempDir dir;
  test::WriteAll(dir / "c/a.bin", std::string(1000, 'a'));
  test::WriteAll(dir / "c/sub/b.bin", std::string(24, 'b'));
  test::WriteAll(dir / "c/sub/deeper/e", "");
  test::WriteAll(dir / "outside/keep", "12345");
  fs::create_directory_symlink(dir / "outside", dir / "c/link");

  EXPECT_EQ(FolderSize(dir / "c"), 1024u + 5u);  // folder links are followed
  uint64_t total = 0;
  EXPECT_EQ(ClearFolder(dir / "c", &total), 0);
  EXPECT_EQ(total, 1024u);
  EXPECT_TRUE(fs::is_directory(dir / "c"));
  EXPECT_TRUE(fs::is_empty(dir / "c"));
  EXPECT_EQ(test::ReadAll(dir / "outside/keep"), "12345");  // link target kept

  EXPECT_EQ(ClearFolder(dir / "outside/keep", &total), 0);  // a file
  EXPECT_EQ(FolderSize(dir / "outside/keep"), 0u);
  EXPECT_EQ(ClearFolder(dir / "none", nullptr), 0);
}

TEST(FilesTest, ClearFolderCountsWhatItCannotDelete) {
  if (geteuid() == 0) GTEST_SKIP() << "root may delete anything";
  TempDir dir;
  test::WriteAll(dir / "c/locked/f", std::string(10, 'x'));
  test::WriteAll(dir / "c/free", std::string(5, 'y'));
  fs::permissions(dir / "c/locked",
                  fs::perms::owner_read | fs::perms::owner_exec);
  uint64_t total = 0;
  EXPECT_EQ(ClearFolder(dir / "c", &total), 2);  // the file and its folder
  EXPECT_EQ(total, 15u);
  EXPECT_FALSE(fs::exists(dir / "c/free"));
  fs::permissions(dir / "c/locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace box
