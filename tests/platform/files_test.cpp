// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(FilesTest, ReadAndWriteWholeFiles) {
  TempDir dir;
  // A failed read must leave the output string as it was.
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
  ::mkfifo((dir / "fifo").c_str(), 0600);               // not waited on
  // The write runs in a capped child so that blocking on a FIFO with no reader shows up as a code
  // instead of stalling the test; 0 means the write returned false, 3 that it claimed success.
  EXPECT_EQ(test::RunCappedChild(
                [&] { return WriteFileBytes(dir / "fifo", "x") ? 3 : 0; }),
            0);
  EXPECT_FALSE(ReadFileBytes(dir.path(), &out));  // a folder
}

TEST(FilesTest, WriteReportsAShortWrite) {
  // A file size limit makes the write fall short; that must be a failure.
  TempDir dir;
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 4;
  // SIGXFSZ is ignored so that going past the 4-byte limit makes the 10-byte write return short or
  // fail instead of killing the test process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool wrote = WriteFileBytes(dir / "big", "0123456789");
  bool replaced = ReplaceFileAtomically(dir / "big2", "0123456789");
  // Limit and handler are restored before the checks, so nothing else runs under the 4-byte cap.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(replaced);
  // A failed atomic replace leaves no file at the target name.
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
    // With read and search but no write permission, no temporary file can be made in the folder,
    // so the replace must fail and "new" must survive.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(ReplaceFileAtomically(dir / "prefs", "lost"));
    // Write permission comes back so the folder can be emptied and removed afterwards.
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
  // Calling it again on an existing chain still succeeds.
  EXPECT_TRUE(CreateFolderChain(deep));
  test::WriteAll(dir / "file", "x");
  // A path that names an existing file fails, and so does an empty path.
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
  // The return is the number of entries that could not be deleted, here 0; total comes out as 1000
  // + 24 + 0 = 1024, so the 5 bytes behind the link are neither counted nor removed.
  EXPECT_EQ(ClearFolder(dir / "c", &total), 0);
  EXPECT_EQ(total, 1024u);
  EXPECT_TRUE(fs::is_directory(dir / "c"));
  EXPECT_TRUE(fs::is_empty(dir / "c"));
  EXPECT_EQ(test::ReadAll(dir / "outside/keep"), "12345");  // link target kept

  EXPECT_EQ(ClearFolder(dir / "outside/keep", &total), 0);  // a file
  // A file path gives a size of 0.
  EXPECT_EQ(FolderSize(dir / "outside/keep"), 0u);
  // A missing folder reports 0 failures, and a null total is accepted.
  EXPECT_EQ(ClearFolder(dir / "none", nullptr), 0);
}

TEST(FilesTest, ClearFolderCountsWhatItCannotDelete) {
  if (geteuid() == 0) GTEST_SKIP() << "root may delete anything";
  TempDir dir;
  test::WriteAll(dir / "c/locked/f", std::string(10, 'x'));
  test::WriteAll(dir / "c/free", std::string(5, 'y'));
  // Without write permission on locked, f inside it cannot be removed, so locked itself stays too.
  fs::permissions(dir / "c/locked",
                  fs::perms::owner_read | fs::perms::owner_exec);
  uint64_t total = 0;
  EXPECT_EQ(ClearFolder(dir / "c", &total), 2);  // the file and its folder
  // total counts the bytes of every file met, deleted or not: 10 + 5.
  EXPECT_EQ(total, 15u);
  EXPECT_FALSE(fs::exists(dir / "c/free"));
  fs::permissions(dir / "c/locked", fs::perms::owner_all);
}

// Small stored files (update records, signatures) are read only when they
// are regular files within the cap: a FIFO is not waited on, a link to
// /dev/zero not read without end.
TEST(FilesTest, SmallFileReadsRefuseOddAndHugeFiles) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& file);
  } cases[] = {
      {"fifo", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }},
      {"link to /dev/zero",
       [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
      {"over the cap",
       [](const fs::path& f) {
         test::WriteAll(f, "{}");
         // One byte over kMaxSmallFileBytes is enough for the read to refuse the file.
         fs::resize_file(f, kMaxSmallFileBytes + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir / "f");
    // Each read runs in a capped child, so a hang or an endless read comes back as a code instead
    // of stopping the test.
    const int code = test::RunCappedChild([&] {
      std::string out = "untouched";
      return !ReadFileBytes(dir / "f", &out) && out == "untouched" ? 0 : 3;
    });
    EXPECT_EQ(code, 0) << "-1: hung, -2: crashed, 3: read";
  }
  TempDir dir;
  // A file of exactly the cap is still read in full.
  test::WriteAll(dir / "f", std::string(kMaxSmallFileBytes, 'x'));
  std::string out;
  EXPECT_TRUE(ReadFileBytes(dir / "f", &out));
  EXPECT_EQ(out.size(), kMaxSmallFileBytes);
}

TEST(FilesTest, OpenRegularFileSaysWhatIsThere) {
  TempDir dir;
  ::mkfifo((dir / "fifo").c_str(), 0600);
  fs::create_directory(dir / "folder");
  test::WriteAll(dir / "file", "old");
  const struct {
    const char* name;
    int flags;
    OpenOutcome outcome;
  } cases[] = {
      {"fifo", O_RDONLY, OpenOutcome::kNotRegular},
      {"fifo", O_WRONLY | O_APPEND, OpenOutcome::kNotRegular},
      {"folder", O_RDONLY, OpenOutcome::kNotRegular},
      {"folder", O_WRONLY | O_CREAT, OpenOutcome::kNotRegular},
      {"missing", O_RDONLY, OpenOutcome::kMissing},
      {"file", O_RDONLY, OpenOutcome::kOpened},
      {"new", O_WRONLY | O_CREAT, OpenOutcome::kOpened},
  };
  for (const auto& c : cases) {
    // Preset to kFailed so each case shows that the call itself set the outcome.
    OpenOutcome outcome = OpenOutcome::kFailed;
    const int fd = OpenRegularFile(dir / c.name, c.flags, &outcome);
    EXPECT_EQ(outcome, c.outcome) << c.name << " " << c.flags;
    // A descriptor comes back only with kOpened.
    EXPECT_EQ(fd >= 0, c.outcome == OpenOutcome::kOpened) << c.name;
    if (fd >= 0) {
      // Whatever flags the open used internally, the returned descriptor must be in blocking mode.
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
      ::close(fd);
    }
  }
  // Truncation only for a regular file.
  const int fd = OpenRegularFile(dir / "file", O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // O_TRUNC on a regular file empties it.
  EXPECT_EQ(test::ReadAll(dir / "file"), "");
}

TEST(FilesTest, MoveAsideNeverReplacesAnything) {
  TempDir dir;
  std::vector<fs::path> moved;
  // Moving the same name aside three times must give three distinct names, each keeping its own
  // content.
  for (int i = 0; i < 3; ++i) {
    test::WriteAll(dir / "alts.dat", std::to_string(i));
    moved.push_back(MoveAside(dir / "alts.dat", "unreadable"));
    ASSERT_FALSE(moved.back().empty());
    EXPECT_FALSE(fs::exists(dir / "alts.dat"));
    // The new name begins with the original name, a dot, the reason and a dash.
    EXPECT_TRUE(
        moved.back().filename().string().starts_with("alts.dat.unreadable-20"));
  }
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(test::ReadAll(moved[i]), std::to_string(i));
  // A FIFO moves as itself; a missing path is not moved.
  ::mkfifo((dir / "box.log").c_str(), 0600);
  const fs::path fifo = MoveAside(dir / "box.log", "not-a-file");
  EXPECT_TRUE(fs::is_fifo(fifo));
  // A missing path is not moved and gives an empty path.
  EXPECT_TRUE(MoveAside(dir / "missing", "x").empty());
}

}  // namespace
}  // namespace box
