// SPDX-License-Identifier: MIT
// Standard error captured into the engine's log file, each case in a forked
// child (the capture is once per process and takes descriptor 2 for good):
// what the child and the programs it starts write lands in the file, the
// box's own text reaches the real standard error, the file moves aside past
// its limit, and a planted link is not followed.
#include "platform/stderr_capture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/odd_files.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

extern char** environ;

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::TempDir;

// Runs body in a forked child whose standard error is a pipe; the child's
// exit code (body's verdict: 0 good) and what reached that pipe.
struct ChildRun {
  int code = -1;
  std::string real_stderr;
};
ChildRun RunForked(const std::function<int()>& body) {
  test::ChildSetup setup;
  setup.read_stderr = true;
  test::ChildProcess child(body, setup);
  ChildRun run;
  // Never hangs the test.
  const std::optional<test::ChildEnd> end =
      child.WaitEnd(std::chrono::seconds(30));
  if (!end) return run;
  run.code = end->exited ? end->exit_code : 100 + end->signal;
  run.real_stderr = child.Stderr();
  return run;
}

// In the child: waits until the file holds text (the reader thread is on
// its way), up to 10 s.
bool FileGets(const fs::path& file, const std::string& text) {
  return test::WaitUntil(
      [&] { return ReadAll(file).find(text) != std::string::npos; },
      std::chrono::seconds(10));
}

int Mode(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : -1;
}

TEST(StderrCapture, EngineLinesGoToTheFileAndBoxTextToTheRealStderr) {
  TempDir dir;
  const fs::path log = dir / "cef.log";
  {  // an older run left it readable by others
    std::FILE* f = std::fopen(log.c_str(), "w");
    std::fputs("old run\n", f);
    std::fclose(f);
    ::chmod(log.c_str(), 0644);
  }
  const ChildRun run = RunForked([&] {
    if (!platform::CaptureStandardError(log)) return 1;
    if (platform::CaptureStandardError(log)) return 2;  // once only
    std::fprintf(stderr, "[1:1:ERROR:gpu_init.cc(1)] own line\n");
    std::fflush(stderr);
    // A helper process inherits descriptor 2.
    char sh[] = "/bin/sh", c[] = "-c", cmd[] = "echo helper line >&2";
    char* argv[] = {sh, c, cmd, nullptr};
    pid_t helper = 0;
    if (::posix_spawn(&helper, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
      return 3;
    ::waitpid(helper, nullptr, 0);
    platform::WriteToStandardError("浏览器内核初始化失败，请重启程序。\n");
    return FileGets(log, "own line") && FileGets(log, "helper line") ? 0 : 4;
  });
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.real_stderr, "浏览器内核初始化失败，请重启程序。\n");
  EXPECT_EQ(ReadAll(log),
            "old run\n[1:1:ERROR:gpu_init.cc(1)] own line\nhelper line\n");
  EXPECT_EQ(Mode(log), 0600);
}

TEST(StderrCapture, PastItsLimitTheFileMovesAsideKeepingOneOld) {
  TempDir dir;
  const fs::path log = dir / "cef.log";
  const std::string line(99, 'x');
  const ChildRun run = RunForked([&] {
    if (!platform::CaptureStandardError(log, 1000)) return 1;
    // 25 lines of 100 bytes, each waited for: 10 per file, the first file
    // dropped at the second move.
    for (int i = 0; i < 25; ++i) {
      const std::string text = std::to_string(i % 10) + line.substr(1) + "\n";
      if (::write(STDERR_FILENO, text.data(), text.size()) !=
          static_cast<ssize_t>(text.size()))
        return 2;
      if (!test::WaitUntil([&] { return ReadAll(log).ends_with(text); },
                           std::chrono::seconds(10)))
        return 3;
    }
    return 0;
  });
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(fs::file_size(log), 500u);
  EXPECT_EQ(fs::file_size(dir / "cef.log.1"), 1000u);
  EXPECT_EQ(ReadAll(dir / "cef.log.1").front(), '0');
  EXPECT_EQ(ReadAll(log).front(), '0');
  EXPECT_EQ(Mode(log), 0600);
  EXPECT_EQ(Mode(dir / "cef.log.1"), 0600);
  EXPECT_FALSE(fs::exists(dir / "cef.log.2"));
}

TEST(StderrCapture, APlantedLinkIsNotFollowedAndStderrStaysAsItWas) {
  TempDir dir;
  const fs::path target = dir / "elsewhere";
  {
    std::FILE* f = std::fopen(target.c_str(), "w");
    std::fputs("keep", f);
    std::fclose(f);
  }
  fs::create_symlink(target, dir / "cef.log");
  const ChildRun run = RunForked([&] {
    if (platform::CaptureStandardError(dir / "cef.log")) return 1;
    std::fputs("still on stderr\n", stderr);
    std::fflush(stderr);
    platform::WriteToStandardError("box text\n");
    return 0;
  });
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.real_stderr, "still on stderr\nbox text\n");
  EXPECT_EQ(ReadAll(target), "keep");
}

// A FIFO (or a folder) in the log's place is not waited on: it is moved
// aside, said on the real standard error, and the capture goes on.
TEST(StderrCapture, SomethingElseInTheLogsPlaceIsMovedAside) {
  for (const test::OddFile& c : test::NotRegularFiles()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path log = dir / "cef.log";
    c.make(log);
    const ChildRun run = RunForked([&] {
      if (!platform::CaptureStandardError(log)) return 1;
      std::fprintf(stderr, "engine line\n");
      std::fflush(stderr);
      return FileGets(log, "engine line") ? 0 : 2;
    });
    EXPECT_EQ(run.code, 0) << "-1: hung";
    fs::path aside;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("cef.log.not-a-file-"))
        aside = e.path();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(run.real_stderr, "[box] " + log.string() +
                                   " was not a regular file; moved to " +
                                   aside.string() + "\n");
    EXPECT_EQ(ReadAll(log), "engine line\n");
    EXPECT_EQ(Mode(log), 0600);
  }
}

}  // namespace
}  // namespace box
