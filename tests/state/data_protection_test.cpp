// SPDX-License-Identifier: MIT
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "state/data_folder.h"
#include "tests/state/state_env.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::StateEnv;

// The entropy value that ProtectForUser binds into a blob; the test below shows that a blob opens
// only with this exact string, so a different value gives the empty failure result.
constexpr char kEntropy[] = "vemo.pc.box.v1";

TEST(DataProtectionTest, RoundTripsAndMakesAPrivateKeyFile) {
  StateEnv env;
  EXPECT_FALSE(fs::exists(env.KeyFile()));
  // Unprotecting 64 arbitrary bytes when no key exists must give the empty string, which is the
  // failure value that every test here checks for.
  EXPECT_EQ(UnprotectBytes(std::string(64, 'b')), "");
  EXPECT_FALSE(fs::exists(env.KeyFile()));  // reading never makes a key
  // The explicit length 9 keeps the embedded NUL and the trailing 0xff byte in the string, so the
  // round trip must carry binary bytes through unchanged.
  const std::string payload("{\"a\":1}\0\xff", 9);
  std::string blob = ProtectBytes(payload);
  ASSERT_FALSE(blob.empty());
  EXPECT_EQ(blob.find("{\"a\""), std::string::npos);  // not in clear
  EXPECT_EQ(UnprotectBytes(blob), payload);
  // Protecting the same payload twice gives different blobs, so tests must never compare two blobs
  // for equality.
  EXPECT_NE(ProtectBytes(payload), blob);  // a fresh nonce every time

  EXPECT_EQ(env.KeyFile(), platform::UserKeyPath());
  struct stat st {};
  ASSERT_EQ(::stat(env.KeyFile().c_str(), &st), 0);
  // The key file must be readable and writable by its owner only, and exactly 32 bytes long.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(env.KeyFile().parent_path().c_str(), &st), 0);
  // The folder that holds the key is owner-only as well, at 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the key is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.KeyFile().parent_path()),
                          fs::directory_iterator()),
            1);
}

TEST(DataProtectionTest, EveryDamagedByteFailsTheWholeBlob) {
  StateEnv env;
  const std::string blob = ProtectBytes("payload");
  ASSERT_FALSE(blob.empty());
  // Each byte is flipped in turn, one at a time, so every position of the blob is shown to be
  // checked.
  for (size_t i = 0; i < blob.size(); ++i) {
    std::string bad = blob;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_EQ(UnprotectBytes(bad), "") << "byte " << i;
  }
  // Cutting the blob to 0, 1 or 25 bytes, or to one byte short of its full length, fails. One
  // extra byte at the end also fails, so the length must match exactly.
  for (size_t len : {size_t{0}, size_t{1}, size_t{25}, blob.size() - 1}) {
    EXPECT_EQ(UnprotectBytes(blob.substr(0, len)), "") << "length " << len;
  }
  EXPECT_EQ(UnprotectBytes(blob + "x"), "");
}

TEST(DataProtectionTest, OtherEntropyDescriptionOrUserFails) {
  StateEnv env;
  // The payload is bound to both the entropy and the user description; changing either one, or
  // shifting a character from one to the other, makes the blob fail to open.
  const std::string blob = platform::ProtectForUser("p", kEntropy, "vemo");
  ASSERT_FALSE(blob.empty());
  EXPECT_EQ(platform::UnprotectForUser(blob, kEntropy, "vemo"), "p");
  EXPECT_EQ(platform::UnprotectForUser(blob, "vemo.pc.box.v2", "vemo"), "");
  EXPECT_EQ(platform::UnprotectForUser(blob, "", "vemo"), "");
  EXPECT_EQ(platform::UnprotectForUser(blob, kEntropy, "other"), "");
  // Moving bytes between entropy and description must not help.
  EXPECT_EQ(platform::UnprotectForUser(blob, "vemo.pc.box.v1v", "emo"), "");

  // Another user: another key file.
  test::TempDir other;
  {
    // Another XDG_CONFIG_HOME selects another key file, and a new key is made there. The first
    // blob stays closed until the old value returns when this scope ends.
    test::ScopedEnv config("XDG_CONFIG_HOME", other.path().string());
    EXPECT_EQ(UnprotectBytes(ProtectBytes("q")), "q");
    EXPECT_EQ(platform::UnprotectForUser(blob, kEntropy, "vemo"), "");
  }
  EXPECT_EQ(platform::UnprotectForUser(blob, kEntropy, "vemo"), "p");
}

TEST(DataProtectionTest, KeyFileOthersCouldTouchIsRefusedNotReplaced) {
  StateEnv env;
  const std::string blob = ProtectBytes("p");
  ASSERT_FALSE(blob.empty());
  const std::string key = test::ReadAll(env.KeyFile());
  // Each case adds one group or other permission bit to 0600. Both directions then fail, and the
  // key bytes are left untouched rather than replaced.
  for (fs::perms extra : {fs::perms::group_read, fs::perms::others_read,
                          fs::perms::group_write, fs::perms::others_write}) {
    fs::permissions(env.KeyFile(),
                    fs::perms::owner_read | fs::perms::owner_write | extra);
    EXPECT_EQ(UnprotectBytes(blob), "");
    EXPECT_EQ(ProtectBytes("p"), "");
    EXPECT_EQ(test::ReadAll(env.KeyFile()), key);  // left as it is
  }
  fs::permissions(env.KeyFile(),
                  fs::perms::owner_read | fs::perms::owner_write);
  // Back at 0600 the original blob opens again, which shows the key was kept.
  EXPECT_EQ(UnprotectBytes(blob), "p");
}

TEST(DataProtectionTest, KeyFileOfAnotherOwnerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  StateEnv env;
  const std::string blob = ProtectBytes("p");
  // The uid and gid 12345 only need to differ from the test's own ids.
  ASSERT_EQ(::chown(env.KeyFile().c_str(), 12345, 12345), 0);
  EXPECT_EQ(UnprotectBytes(blob), "");
  EXPECT_EQ(ProtectBytes("p"), "");
}

TEST(DataProtectionTest, OddKeyFilesAreRefused) {
  StateEnv env;
  fs::create_directories(env.KeyFile().parent_path());
  struct Case {
    const char* what;
    void (*make)(const fs::path& key);
  };
  const std::vector<Case> cases = {
      {"short", [](const fs::path& k) { test::WriteAll(k, "short"); }},
      {"long",
       [](const fs::path& k) { test::WriteAll(k, std::string(33, 'k')); }},
      {"folder", [](const fs::path& k) { fs::create_directory(k); }},
      {"link",
       [](const fs::path& k) {
         // The link target is a valid 32-byte owner-only file, so the link itself is the only
         // reason for the refusal.
         test::WriteAll(k.string() + ".real", std::string(32, 'k'));
         fs::permissions(k.string() + ".real", fs::perms::owner_read);
         fs::create_symlink(k.string() + ".real", k);
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(env.KeyFile());
    c.make(env.KeyFile());
    // symlink_status does not follow the link. Regular files are set to owner-read so that their
    // permissions are not the cause of the refusal.
    if (fs::is_regular_file(fs::symlink_status(env.KeyFile())))
      fs::permissions(env.KeyFile(), fs::perms::owner_read);
    // ProtectBytes makes a key when none exists, so an empty result shows that the odd file was
    // refused and not replaced.
    EXPECT_EQ(ProtectBytes("p"), "") << c.what;
  }
}

TEST(DataProtectionTest, ProcessesRacingForTheFirstKeyAgreeOnOne) {
  StateEnv env;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const int kChildren = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      (void)!::read(gate[0], &c, 1);  // released all at once by the close
      std::string blob = ProtectBytes("child " + std::to_string(i));
      test::WriteAll(env.root() / ("blob" + std::to_string(i)), blob);
      ::_exit(blob.empty() ? 1 : 0);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The parent opens every child's blob with its own key, so all the racing children must have
  // settled on one key file.
  for (int i = 0; i < kChildren; ++i) {
    EXPECT_EQ(UnprotectBytes(
                  test::ReadAll(env.root() / ("blob" + std::to_string(i)))),
              "child " + std::to_string(i));
  }
}

}  // namespace
}  // namespace box
