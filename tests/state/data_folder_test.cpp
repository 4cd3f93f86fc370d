// SPDX-License-Identifier: MIT
#include "state/data_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <vector>

#include "base/text.h"
#include "base/utf16.h"
#include "tests/state/state_env.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::StateEnv;

// Every byte of the code outside the kept set becomes "_", so the two three-byte characters give
// six underscores. An empty code falls back to spid, and with both empty the folder is VEMOBox
// itself. DataFolder also creates the folder it returns.
TEST(DataFolderTest, SiteComponentIsTheSafeCodeOrSpid) {
  struct Case {
    std::string code, spid, tail;
  };
  const std::vector<Case> cases = {
      {"ab c/1", "sp", "VEMOBox/ab_c_1"},
      {"开发", "", "VEMOBox/______"},
      {"", "sp.1", "VEMOBox/sp.1"},
      {"..", "", "VEMOBox/.."},  // SafeFileName keeps dots as they are
      {"", "", "VEMOBox"},
  };
  for (const Case& c : cases) {
    StateEnv env;
    g_site.code = c.code;
    g_site.spid = c.spid;
    fs::path expected = env.root() / "local" / c.tail;
    EXPECT_EQ(DataFolder(), expected) << c.code;
    EXPECT_TRUE(fs::is_directory(expected));
  }
}

// A value of the given number of UTF-16 units: an existing temp folder, then
// padding of "a" or of a three-byte character (one unit each).
std::string ValueOfUnits(const fs::path& root, size_t units, bool wide) {
  // The value starts inside an existing folder, and each appended "/", "a" or three-byte character
  // adds exactly one UTF-16 unit, which is what "have" counts.
  std::string value = (root / "v").string();
  size_t have = Utf8ToWide(value).size();
  size_t in_part = 0;
  while (have < units) {
    // A slash after every 60 characters keeps each component within file name limits at these
    // lengths.
    if (in_part == 60) {  // keep each path component short
      value += "/";
      in_part = 0;
    } else {
      value += wide ? "文" : "a";
      ++in_part;
    }
    ++have;
  }
  return value;
}

TEST(DataFolderTest, LocalAppDataIsUsedUpTo503Units) {
  for (bool wide : {false, true}) {
    for (size_t units : {503u, 504u}) {
      StateEnv env;
      std::string value = ValueOfUnits(env.root(), units, wide);
      ASSERT_EQ(Utf8ToWide(value).size(), units);
      ScopedEnv local("LOCALAPPDATA", value);
      // At 503 units LOCALAPPDATA is used; at 504 units it is ignored and the fallback below the
      // test root is used, whether the units come from ASCII or from three-byte characters.
      fs::path expected = units == 503 ? fs::path(value) / "VEMOBox/test"
                                       : env.root() / "data/VEMOBox/test";
      EXPECT_EQ(DataFolder(), expected) << units << (wide ? " wide" : "");
    }
  }
}

// The one length rule, as the update folder reads it too: the root is read
// again at each call.
TEST(DataFolderTest, DataRootTakesLocalAppDataUpTo503Units) {
  StateEnv env;
  struct Case {
    size_t units;
    bool wide;
    bool used;
  };
  const std::vector<Case> cases = {
      {kMaxLocalAppDataUnits, false, true},
      {kMaxLocalAppDataUnits + 1, false, false},
      {kMaxLocalAppDataUnits, true, true},
      {kMaxLocalAppDataUnits + 1, true, false},
      {511, false, false},
      {512, false, false},
  };
  // Setting XDG_DATA_HOME gives the rejected cases a known fallback to compare against.
  ScopedEnv xdg("XDG_DATA_HOME", (env.root() / "xdg").string());
  for (const Case& c : cases) {
    const std::string value = ValueOfUnits(env.root(), c.units, c.wide);
    ASSERT_EQ(Utf8ToWide(value).size(), c.units);
    ScopedEnv local("LOCALAPPDATA", value);
    EXPECT_EQ(DataRoot(), c.used ? fs::path(value) : env.root() / "xdg")
        << c.units << (c.wide ? " wide" : "");
  }
  // An astral character is two units: 502 units of "a" and one of them
  // make 504.
  std::string value = ValueOfUnits(env.root(), 502, false);
  value += "\xF0\x9F\x98\x80";
  ASSERT_EQ(Utf8ToWide(value).size(), 504u);
  ScopedEnv local("LOCALAPPDATA", value);
  EXPECT_EQ(DataRoot(), env.root() / "xdg");
}

TEST(DataFolderTest, BaseFallsBackToXdgDataHomeThenHomeThenProgramFolder) {
  StateEnv env;
  struct Case {
    std::optional<std::string> local, xdg, home;
    fs::path expected;
  };
  const fs::path r = env.root();
  // The order is: a non-empty LOCALAPPDATA, then XDG_DATA_HOME only when absolute, then
  // HOME/.local/share, then the program folder. Empty values count as unset.
  const std::vector<Case> cases = {
      {(r / "L").string(), (r / "X").string(), (r / "H").string(),
       r / "L/VEMOBox/test"},
      {"", (r / "X").string(), (r / "H").string(), r / "X/VEMOBox/test"},
      {std::nullopt, (r / "X").string(), (r / "H").string(),
       r / "X/VEMOBox/test"},
      {std::nullopt, "relative", (r / "H").string(),
       r / "H/.local/share/VEMOBox/test"},
      {std::nullopt, std::nullopt, (r / "H").string(),
       r / "H/.local/share/VEMOBox/test"},
      {std::nullopt, std::nullopt, std::nullopt, r / "program/VEMOBox/test"},
      {std::nullopt, "", "", r / "program/VEMOBox/test"},
  };
  for (const Case& c : cases) {
    ScopedEnv local("LOCALAPPDATA", c.local);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    // DataFolder keeps its first answer, so it must be reset for each case to read the new
    // environment.
    ResetDataFolderForTest();
    EXPECT_EQ(DataFolder(), c.expected);
  }
}

// After the first call the path is fixed: changing the environment or site code does not move it,
// and a deleted folder is not recreated. Reads and writes then fail, and a failed read leaves out
// untouched.
TEST(DataFolderTest, IsComputedOnceAndNotRecreated) {
  StateEnv env;
  const fs::path first = DataFolder();
  ScopedEnv local("LOCALAPPDATA", (env.root() / "elsewhere").string());
  g_site.code = "other";
  fs::remove_all(first);
  EXPECT_EQ(DataFolder(), first);
  EXPECT_FALSE(fs::exists(first));
  std::string out = "kept";
  EXPECT_FALSE(ReadProtectedFile("prefs.dat", &out));
  EXPECT_EQ(out, "kept");
  EXPECT_FALSE(WriteProtectedFile("prefs.dat", "{}"));
}

TEST(DataFolderTest, ProtectedFileRoundTripsInTheVmbxContainer) {
  StateEnv env;
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", "{\"k\":\"v\"}"));
  const std::string raw = test::ReadAll(env.File("prefs.dat"));
  ASSERT_GT(raw.size(), 5u);
  // The header is five bytes, the magic and a version byte of 1; the protected blob follows it.
  EXPECT_EQ(raw.substr(0, 5), std::string("VMBX\x01", 5));
  EXPECT_EQ(UnprotectBytes(raw.substr(5)), "{\"k\":\"v\"}");
  std::string out;
  EXPECT_TRUE(ReadProtectedFile("prefs.dat", &out));
  EXPECT_EQ(out, "{\"k\":\"v\"}");
  // The file must be readable and writable only by its owner.
  EXPECT_EQ(fs::status(env.File("prefs.dat")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(DataFolderTest, MalformedContainersReadAsFalse) {
  StateEnv env;
  ASSERT_TRUE(WriteProtectedFile("good.dat", "payload"));
  const std::string good = test::ReadAll(env.File("good.dat"));
  const std::string blob = good.substr(5);
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nullopt: no file
    bool output_kept;
  };
  // A file that fails the header check (missing, too short, wrong or lower-case magic, or a
  // version other than 1) leaves out as it was. Once the header passes, any blob that cannot be
  // unprotected, even an empty one, clears out to "".
  const std::vector<Case> cases = {
      {"missing", std::nullopt, true},
      {"empty", "", true},
      {"four bytes", "VMBX", true},
      {"header only", std::string("VMBX\x01", 5), false},
      {"wrong magic", "VMBY\x01" + blob, true},
      {"lower-case magic", "vmbx\x01" + blob, true},
      {"version 2", "VMBX\x02" + blob, true},
      {"version 0", std::string("VMBX\0", 5) + blob, true},
      {"truncated blob", good.substr(0, good.size() - 1), false},
      {"appended byte", good + "x", false},
      {"garbage blob",
       "VMBX\x01garbage-garbage-garbage-garbage-garbage-garbage", false},
  };
  for (const Case& c : cases) {
    fs::remove(env.File("f.dat"));
    if (c.content) test::WriteAll(env.File("f.dat"), *c.content);
    std::string out = "before";
    EXPECT_FALSE(ReadProtectedFile("f.dat", &out)) << c.what;
    EXPECT_EQ(out, c.output_kept ? "before" : "") << c.what;
  }
  // An empty payload protects fine but reads as nothing stored.
  ASSERT_TRUE(WriteProtectedFile("empty.dat", ""));
  // An empty payload reads back as false, so a reader cannot tell it from a file that holds
  // nothing.
  std::string out;
  EXPECT_FALSE(ReadProtectedFile("empty.dat", &out));
}

// A file with an unknown version is overwritten rather than refused, and is written back as
// version 1.
TEST(DataFolderTest, VersionTwoFileIsReplacedByVersionOneOnWrite) {
  StateEnv env;
  test::WriteAll(env.File("prefs.dat"), "VMBX\x02whatever");
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", "{}"));
  EXPECT_EQ(test::ReadAll(env.File("prefs.dat"))[4], '\x01');
  EXPECT_EQ(test::ReadPayload("prefs.dat"), "{}");
}

TEST(DataFolderTest, FailedProtectionWritesNothing) {
  StateEnv env;
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", "old"));
  const std::string before = test::ReadAll(env.File("prefs.dat"));
  // Making the key readable by others makes protection refuse. The existing file must stay byte
  // for byte, and no new file may be created.
  fs::permissions(env.KeyFile(), fs::perms::others_read, fs::perm_options::add);
  EXPECT_FALSE(WriteProtectedFile("prefs.dat", "new"));
  EXPECT_FALSE(WriteProtectedFile("alts.dat", "new"));
  EXPECT_EQ(test::ReadAll(env.File("prefs.dat")), before);
  EXPECT_FALSE(fs::exists(env.File("alts.dat")));
}

TEST(DataFolderTest, FailedWriteKeepsTheOldFileWhole) {
  StateEnv env;
  ASSERT_TRUE(WriteProtectedFile("prefs.dat", "old"));
  const std::string before = test::ReadAll(env.File("prefs.dat"));
  // A file size limit makes the write fall short half-way, as a full disk
  // would; this holds for root too.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // A limit of the old size plus 8 lets a write begin but not finish the 4096-byte payload.
  small.rlim_cur = static_cast<rlim_t>(before.size() + 8);
  // Beyond RLIMIT_FSIZE the kernel sends SIGXFSZ, whose default action ends the process. Ignoring
  // it makes the write fail with an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool wrote = WriteProtectedFile("prefs.dat", std::string(4096, 'n'));
  // The limit and the handler are restored before any EXPECT, so nothing after this test runs
  // under the small limit.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(test::ReadAll(env.File("prefs.dat")), before);
  EXPECT_EQ(test::ReadPayload("prefs.dat"), "old");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(DataFolder()),
                          fs::directory_iterator()),
            1);
}

}  // namespace
}  // namespace box
