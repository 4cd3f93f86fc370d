// SPDX-License-Identifier: MIT
// Figures of the data files under faults, printed (not a test): a process
// saving preferences and alts with the box's own code is killed with
// SIGKILL at random moments, and what is on disk is checked after each kill
// as the next start would find it; then a save onto a full disk.
//   state_bench [--short]
// --short: a few kills of a small alts.dat (a few seconds; the test command
// runs it so that a bench that cannot finish shows).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "base/json_text.h"
#include "base/program_dir.h"
#include "platform/files.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/state/small_disk.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace box;

int g_kill_count = 300;
int g_alt_count = 3000;  // an alts.dat of about 400 KB

// Saves without end, changing both records each time.
[[noreturn]] void SaveForever(unsigned seed) {
  for (unsigned n = seed;; ++n) {
    g_prefs.max_tabs = static_cast<int32_t>(n % 5) + 1;
    g_prefs.remember_user = "user" + std::to_string(n);
    SavePrefs();
    g_alts.list[n % g_alts.list.size()].memo = "memo " + std::to_string(n);
    SaveAlts();
  }
}

int TempFilesIn(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(kReplaceTempMarker) != std::string::npos) ++n;
  }
  return n;
}

// What the next start would read: both files whole and of the right shape.
bool PrefsWhole() {
  std::string payload;
  return ReadProtectedFile("prefs.dat", &payload) &&
         ParseJsonObject(payload).has_value() &&
         payload.find("\"remember_user\":\"user") != std::string::npos;
}

bool AltsWhole() {
  LoadAlts();
  return g_alts.list.size() == static_cast<size_t>(g_alt_count);
}

void FullDisk(const fs::path& root) {
  const test::SmallDisk disk(root / "disk", "size=256k");
  if (!disk.mounted()) {
    std::printf("full disk: skipped (a small tmpfs needs root)\n");
    return;
  }
  ::setenv("LOCALAPPDATA", disk.path().c_str(), 1);
  ResetDataFolderForTest();
  g_prefs = Prefs{};
  g_prefs.remember_user = "before";
  SavePrefs();
  const std::string before = test::ReadAll(DataFolder() / "prefs.dat");
  disk.Fill();
  g_prefs.remember_user = "after";
  std::string why;
  const bool saved = SavePrefs(&why);
  const bool kept = test::ReadAll(DataFolder() / "prefs.dat") == before;
  LoadPrefs();
  std::printf(
      "full disk: save %s (\"保存失败：%s\"), old prefs.dat kept: %s, "
      "reads back \"%s\", temporary files left: %d, process running: yes\n",
      saved ? "reported success" : "failed", why.c_str(), kept ? "yes" : "no",
      g_prefs.remember_user.c_str(), TempFilesIn(DataFolder()));
  ResetDataFolderForTest();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--short") {
    g_kill_count = 20;
    g_alt_count = 300;
  }
  test::TempDir dir;
  ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  SetProgramDirForTest(dir / "program");
  g_site = DefaultSiteConfig();
  g_site.code = "bench";
  ResetDataFolderForTest();

  g_prefs.remember_user = "user0";
  SavePrefs();
  for (int i = 1; i <= g_alt_count; ++i)
    UpsertAlt(i, "xiao" + std::to_string(i), "memo", "password");
  const uintmax_t alts_size = fs::file_size(DataFolder() / "alts.dat");

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 60000);
  int bad_prefs = 0, bad_alts = 0, temp_left = 0, temp_after_start = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < g_kill_count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) SaveForever(static_cast<unsigned>(i) * 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!PrefsWhole()) ++bad_prefs;
    if (!AltsWhole()) ++bad_alts;
    temp_left += TempFilesIn(DataFolder());
    RemoveStaleDataTempFiles();  // as the next start does
    temp_after_start += TempFilesIn(DataFolder());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "kill -9 during saves: %d kills in %.1f s (alts.dat %ju bytes): "
      "unreadable or half-written prefs.dat %d, alts.dat %d; temporary files "
      "left by the kills %d, left after the next start's clean-up %d\n",
      g_kill_count, seconds, alts_size, bad_prefs, bad_alts, temp_left,
      temp_after_start);
  FullDisk(dir.path());
  return bad_prefs + bad_alts + temp_after_start == 0 ? 0 : 1;
}
