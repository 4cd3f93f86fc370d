// SPDX-License-Identifier: MIT
// The data files when the disk or the user's folders are not as they should
// be: special files in their place, huge files, planted links, leftovers of
// interrupted saves, a full disk and a key file the box refuses.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

#include "base/run_log.h"
#include "platform/data_protection.h"
#include "platform/files.h"
#include "tests/state/small_disk.h"
#include "tests/state/state_env.h"
#include "tests/support/process_support.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::StateEnv;

// A read that never ends or never stops growing fails the test instead of
// hanging it: -1 hung, -2 crashed.
int InChild(const std::function<int()>& body) {
  return test::RunCappedChild(body);
}

bool PrefsAreTheStartValues() {
  const Prefs fresh;
  return g_prefs.autorun == fresh.autorun &&
         g_prefs.close_tray == fresh.close_tray &&
         g_prefs.max_tabs == fresh.max_tabs && g_prefs.report == fresh.report &&
         g_prefs.remember_user.empty() && g_prefs.session_id.empty();
}

TEST(OddFilesTest, SpecialOrHugeDataFilesGiveDefaultsAtOnce) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& file);
    const char* log_tail;  // after "[box] <name> ignored: "
  } cases[] = {
      {"fifo",
       [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "not a regular file"},
      {"link to /dev/zero",
       [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       "not a regular file"},
      {"folder", [](const fs::path& f) { fs::create_directory(f); },
       "not a regular file"},
      {"over 16 MiB",
       [](const fs::path& f) {
         test::WriteAll(f, "VMBX\x01");
         fs::resize_file(f, kMaxDataFileBytes + 1);  // sparse: no real bytes
       },
       "larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"prefs.dat", "alts.dat"}) {
      SCOPED_TRACE(std::string(c.what) + " as " + name);
      StateEnv env;
      g_prefs.max_tabs = 4;
      ASSERT_TRUE(SavePrefs());
      UpsertAlt(1, "xiao01", "", "pw");
      fs::remove(env.File(name));
      c.make(env.File(name));
      const fs::path log = env.root() / "box.log";
      const int code = InChild([&] {
        OpenRunLog(log);
        LoadPrefs();
        LoadAlts();
        const bool prefs_ok = std::string(name) == "prefs.dat"
                                  ? PrefsAreTheStartValues()
                                  : g_prefs.max_tabs == 4;
        const bool alts_ok = std::string(name) == "alts.dat"
                                 ? g_alts.list.empty()
                                 : g_alts.list.size() == 1;
        return prefs_ok && alts_ok ? 0 : 3;
      });
      EXPECT_EQ(code, 0) << "-1: hung, -2: crashed, 3: wrong values";
      EXPECT_EQ(test::ReadAll(log), "[box] " + std::string(name) +
                                        " ignored: " + c.log_tail + "\r\n");
    }
  }
}

TEST(OddFilesTest, LinesFromBeforeTheLogOpensAreHeldForIt) {
  StateEnv env;
  test::WriteAll(env.File("prefs.dat"), "VMBX\x01");
  fs::resize_file(env.File("prefs.dat"), kMaxDataFileBytes + 1);
  WriteHeldLines();  // drop what earlier tests left held
  LoadPrefs();       // the log is not open yet: held
  const fs::path log = env.root() / "box.log";
  OpenRunLog(log);
  LogLine("[box] start");
  WriteHeldLines();
  EXPECT_EQ(test::ReadAll(log),
            "[box] start\r\n[box] prefs.dat ignored: larger than 16 MiB\r\n");
  LoadPrefs();  // the log is open now: written at once
  EXPECT_EQ(test::ReadAll(log),
            "[box] start\r\n[box] prefs.dat ignored: larger than 16 MiB\r\n"
            "[box] prefs.dat ignored: larger than 16 MiB\r\n");
}

TEST(OddFilesTest, KeyFileThatIsAFifoIsRefusedAtOnce) {
  StateEnv env;
  const std::string blob = ProtectBytes("p");
  ASSERT_FALSE(blob.empty());
  fs::remove(env.KeyFile());
  ASSERT_EQ(::mkfifo(env.KeyFile().c_str(), 0600), 0);
  const int code = InChild([&] {
    return UnprotectBytes(blob).empty() && ProtectBytes("p").empty() &&
                   platform::KeyFileProblem() == "not a regular file"
               ? 0
               : 3;
  });
  EXPECT_EQ(code, 0) << "-1: hung, -2: crashed, 3: not refused";
}

TEST(OddFilesTest, ReplaceNeverWritesThroughAPlantedLink) {
  test::TempDir dir;
  test::WriteAll(dir / "victim", "victim");
  // Every name the earlier, predictable scheme could have used.
  fs::create_symlink(dir / "victim",
                     dir / ("prefs.dat.tmp" + std::to_string(::getpid())));
  ASSERT_TRUE(ReplaceFileAtomically(dir / "prefs.dat", "new"));
  EXPECT_EQ(test::ReadAll(dir / "victim"), "victim");
  EXPECT_EQ(test::ReadAll(dir / "prefs.dat"), "new");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "prefs.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing else is left: the victim, the planted link and the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()),
                          fs::directory_iterator()),
            3);
}

TEST(OddFilesTest, StaleTemporaryFilesOfSavesAreRemovedAtStart) {
  StateEnv env;
  const fs::path d = DataFolder();
  test::WriteAll(env.root() / "victim", "victim");
  const std::vector<std::pair<std::string, bool>> files = {
      {"prefs.dat.tmp4242", false},
      {"alts.dat.tmp1", false},
      {"alts.dat.vtmp-Ab12Cd", false},
      {"prefs.dat", true},
      {"prefs.dat.vtmp-short", true},
      {"prefs.dat.tmp12x", true},
      {"other.dat.tmp77", true},
      {"prefs.dat.tmp", true},
      {"notes.txt", true},
  };
  for (const auto& [name, kept] : files) test::WriteAll(d / name, "x");
  fs::create_symlink(env.root() / "victim", d / "alts.dat.tmp9");
  fs::create_directory(d / "prefs.dat.tmp5");
  const fs::path log = env.root() / "box.log";
  OpenRunLog(log);
  RemoveStaleDataTempFiles();
  for (const auto& [name, kept] : files)
    EXPECT_EQ(fs::exists(d / name), kept) << name;
  EXPECT_TRUE(fs::is_symlink(d / "alts.dat.tmp9"));
  EXPECT_TRUE(fs::is_directory(d / "prefs.dat.tmp5"));
  EXPECT_EQ(test::ReadAll(env.root() / "victim"), "victim");
  EXPECT_EQ(test::ReadAll(log),
            "[box] removed 3 temporary files left by interrupted saves\r\n");
}

// Runs `save` with writes limited to `limit` bytes per file, as a disk that
// fills up half-way would leave it; this holds for root too.
template <typename Save>
auto WithFileSizeLimit(rlim_t limit, Save save) {
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = limit;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  auto result = save();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  return result;
}

TEST(OddFilesTest, FailedSavesSayWhyAndKeepTheOldFile) {
  StateEnv env;
  const fs::path log = env.root() / "box.log";
  OpenRunLog(log);
  ASSERT_TRUE(SavePrefs());
  const std::string before = test::ReadAll(env.File("prefs.dat"));

  // A file that cannot grow.
  g_prefs.remember_user = std::string(4096, 'u');
  std::string why;
  EXPECT_FALSE(WithFileSizeLimit(64, [&] { return SavePrefs(&why); }));
  EXPECT_EQ(why, "磁盘空间不足");
  EXPECT_EQ(test::ReadAll(log),
            "[box] save prefs.dat failed: File too large\r\n");
  EXPECT_EQ(test::ReadAll(env.File("prefs.dat")), before);

  // The game-window limit stays as it was when it cannot be saved.
  g_prefs = Prefs{};
  why.clear();
  EXPECT_EQ(WithFileSizeLimit(64, [&] { return CycleMaxTabs(&why); }), 0);
  EXPECT_EQ(g_prefs.max_tabs, 3);
  EXPECT_EQ(why, "磁盘空间不足");

  // A key file others may read: nothing can be protected.
  fs::permissions(env.KeyFile(), fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::add);
  OpenRunLog(log);
  why.clear();
  EXPECT_FALSE(SavePrefs(&why));
  EXPECT_EQ(why, "密钥文件不可用");
  EXPECT_FALSE(SaveAlts());
  EXPECT_EQ(LastAltsSaveFailure(), "密钥文件不可用");
  const std::string refused = "failed: key file " + env.KeyFile().string() +
                              " refused: others may read or write it\r\n";
  EXPECT_EQ(test::ReadAll(log), "[box] save prefs.dat " + refused +
                                    "[box] save alts.dat " + refused);
  EXPECT_EQ(test::ReadAll(env.File("prefs.dat")), before);
  EXPECT_EQ(platform::KeyFileProblem(), "others may read or write it");

  // A save that works again clears the reason.
  fs::permissions(env.KeyFile(),
                  fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(SaveAlts());
  EXPECT_EQ(LastAltsSaveFailure(), "");
  EXPECT_EQ(platform::KeyFileProblem(), "");
}

TEST(OddFilesTest, FullDiskKeepsTheOldFile) {
  StateEnv env;
  const test::SmallDisk disk(env.root() / "disk", "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << "a small tmpfs needs root";
  {
    test::ScopedEnv local("LOCALAPPDATA", disk.path().string());
    ResetDataFolderForTest();
    g_prefs.remember_user = "before";
    ASSERT_TRUE(SavePrefs());
    const std::string before = test::ReadAll(env.File("prefs.dat"));
    disk.Fill();
    g_prefs.remember_user = "after";
    std::string why;
    EXPECT_FALSE(SavePrefs(&why));
    EXPECT_EQ(why, "磁盘空间不足");
    EXPECT_EQ(test::ReadAll(env.File("prefs.dat")), before);
    LoadPrefs();
    EXPECT_EQ(g_prefs.remember_user, "before");
    // Nothing of the failed save is left on the disk.
    EXPECT_EQ(std::distance(fs::directory_iterator(DataFolder()),
                            fs::directory_iterator()),
              1);
  }
  ResetDataFolderForTest();
}

}  // namespace
}  // namespace box
