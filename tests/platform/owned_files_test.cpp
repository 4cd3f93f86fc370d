// SPDX-License-Identifier: MIT
// Folders trusted with the user's sockets, and the lock held for a process's
// life: hostile folders and lock paths made beforehand, and locks held by
// other processes, living or ended.
#include "platform/owned_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"

namespace box::platform {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Another user's id to give a folder to; only the superuser can.
constexpr uid_t kOtherUser = 65534;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(OwnedFilesTest, OnlyTheUsersOwnUnsharedFolderIsPrivate) {
  TempDir dir;
  fs::create_directory(dir / "own");
  fs::create_directory(dir / "target");
  fs::create_directory_symlink(dir / "target", dir / "link");
  test::WriteAll(dir / "file", "x");
  const struct {
    const char* name;
    mode_t mode;  // 0: left as made
    std::string problem;
  } cases[] = {
      {"own", 0700, ""},
      {"own", 0755, ""},  // others may look, but not add a socket
      {"own", 0770, "others may write in it"},
      {"own", 0707, "others may write in it"},
      {"own", 01777, "others may write in it"},  // the shared /tmp's mode
      {"link", 0, "a link"},                     // even to a private folder
      {"file", 0, "not a folder"},
      {"missing", 0, "missing"},
  };
  ::chmod((dir / "target").c_str(), 0700);
  for (const auto& c : cases) {
    if (c.mode) ::chmod((dir / c.name).c_str(), c.mode);
    EXPECT_EQ(PrivateFolderProblem(dir / c.name), c.problem)
        << c.name << " " << std::oct << c.mode;
  }
  if (::geteuid() == 0) {
    fs::create_directory(dir / "theirs");
    ::chmod((dir / "theirs").c_str(), 0700);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(PrivateFolderProblem(dir / "theirs"), "owned by user 65534");
  }
}

TEST(OwnedFilesTest, MakePrivateFolderNarrowsOwnFoldersAndRefusesOthers) {
  TempDir dir;
  EXPECT_EQ(MakePrivateFolder(dir / "new"), "");
  EXPECT_EQ(ModeOf(dir / "new"), 0700u);

  fs::create_directory(dir / "wide");
  ::chmod((dir / "wide").c_str(), 0777);
  EXPECT_EQ(MakePrivateFolder(dir / "wide"), "");
  EXPECT_EQ(ModeOf(dir / "wide"), 0700u);

  // A link made beforehand is refused, and what it points at is untouched.
  fs::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0777);
  fs::create_directory_symlink(dir / "shared", dir / "planted");
  EXPECT_EQ(MakePrivateFolder(dir / "planted"), "a link");
  EXPECT_EQ(ModeOf(dir / "shared"), 0777u);

  EXPECT_EQ(MakePrivateFolder(dir / "no" / "parent"), "missing");

  if (::geteuid() == 0) {
    fs::create_directory(dir / "theirs");
    ::chmod((dir / "theirs").c_str(), 0777);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(MakePrivateFolder(dir / "theirs"), "owned by user 65534");
    EXPECT_EQ(ModeOf(dir / "theirs"), 0777u);
  }
}

// A child that holds the lock until it is killed; started() once it holds
// it (the marker file exists), or the child's end tells why not.
class LockHolder {
 public:
  LockHolder(const fs::path& lock, const fs::path& marker)
      : child_(
            [lock, marker] {
              if (HoldLockForProcessLife(lock) != ProcessLock::kHeld) return 3;
              test::WriteAll(marker, "held");
              for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            },
            {}) {
    holding_ =
        test::WaitUntil([&] { return fs::exists(marker) || child_.Ended(); }) &&
        fs::exists(marker);
  }
  bool holding() const { return holding_; }
  void Kill() { child_.Kill(); }

 private:
  test::ChildProcess child_;
  bool holding_ = false;
};

TEST(OwnedFilesTest, LockIsHeldUntilItsProcessEndsHoweverItEnds) {
  TempDir dir;
  const fs::path lock = dir / "instance.lock";
  {
    LockHolder holder(lock, dir / "held");
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(HoldLockForProcessLife(lock), ProcessLock::kTaken);
    EXPECT_EQ(ModeOf(lock), 0600u);
    holder.Kill();  // no chance to clean up
  }
  // The file is still there; the lock went with the process.
  ASSERT_TRUE(fs::exists(lock));
  EXPECT_EQ(HoldLockForProcessLife(lock), ProcessLock::kHeld);
  EXPECT_EQ(test::ReadAll(lock), std::to_string(::getpid()) + "\n");
  // The same process asking again is a second box too.
  EXPECT_EQ(HoldLockForProcessLife(lock), ProcessLock::kTaken);
  LockHolder other(lock, dir / "held2");
  EXPECT_FALSE(other.holding());
}

TEST(OwnedFilesTest, LockPathThatIsNoRegularFileFailsAtOnce) {
  TempDir dir;
  test::WriteAll(dir / "victim", "kept");
  fs::create_symlink(dir / "victim", dir / "link.lock");
  fs::create_symlink(dir / "nowhere", dir / "dangling.lock");
  ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.lock");
  for (const char* name :
       {"link.lock", "dangling.lock", "fifo.lock", "folder.lock"}) {
    errno = 0;
    EXPECT_EQ(HoldLockForProcessLife(dir / name), ProcessLock::kFailed) << name;
    EXPECT_NE(errno, 0) << name;
  }
  EXPECT_EQ(test::ReadAll(dir / "victim"), "kept");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(HoldLockForProcessLife(dir / "no" / "folder.lock"),
            ProcessLock::kFailed);
}

}  // namespace
}  // namespace box::platform
