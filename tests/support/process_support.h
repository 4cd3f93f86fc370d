// SPDX-License-Identifier: MIT
// Support for tests that run other processes: a program folder made like the
// installed one, a free loopback port, and the one way to start a child
// process, read its standard error and wait for its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace box::test {

// What ui/ of a program folder made by MakeProgramFolder holds.
enum class ProgramPages {
  kNone,       // an empty folder, for pages the test writes itself
  kInstalled,  // a copy of the installed pages
};

// Makes `program` like the installed program folder (BOX_PROGRAM_DIR): ui/
// as `pages` says (copied, since the bridge trusts only files under its own
// ui/), and flash/ and icons/ linked to the installed Flash player and the
// box's icons, which are only read.
void MakeProgramFolder(const std::filesystem::path& program,
                       ProgramPages pages);

// A loopback TCP port that nothing listens on at the moment of the call.
int FreePort();

// WaitUntil for conditions on other processes or the display, which are
// dear to check: every 200 ms.
template <typename Cond>
bool PollUntil(Cond cond, std::chrono::milliseconds limit) {
  return WaitUntil([&cond] { return static_cast<bool>(cond()); }, limit,
                   std::chrono::milliseconds(200));
}

// How a child process ended.
struct ChildEnd {
  bool exited = false;  // ended through exit(); exit_code holds the code
  int exit_code = -1;
  int signal = 0;  // the signal that ended it, 0 when it exited
};

// How a child process starts. Core dumps are always off for it.
struct ChildSetup {
  // This process's environment changed: a value sets the variable, nullopt
  // removes it.
  std::map<std::string, std::optional<std::string>> env;
  std::filesystem::path cwd;          // empty: this process's
  std::filesystem::path stderr_file;  // standard error into this file
  bool read_stderr = false;           // standard error kept for Stderr()
  size_t address_space = 0;           // RLIMIT_AS in bytes; 0: unchanged
};

// A child process: a program (argv[0] a path) or a function run in a forked
// copy of this process (its value the exit code). Killed when the object
// goes while it runs.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, ChildSetup setup);
  ChildProcess(const std::function<int()>& body, ChildSetup setup);
  // The box (or another program) with this process's environment changed
  // by `env`; its standard error into `stderr_file` when one is given.
  ChildProcess(const std::filesystem::path& exe,
               const std::map<std::string, std::string>& env,
               const std::vector<std::string>& args = {},
               const std::filesystem::path& stderr_file = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // True once the process has ended (reaped).
  bool Ended();
  // Waits for the end; nullopt when the process still runs after `limit`.
  std::optional<ChildEnd> WaitEnd(std::chrono::milliseconds limit);
  // Waits for the end; the exit code, or -1 on time-out or a signal.
  int Wait(std::chrono::milliseconds limit);
  // SIGKILL, then reaped.
  void Kill();
  // What it wrote to standard error so far (with read_stderr); all of it
  // once it has ended.
  const std::string& Stderr();

 private:
  void Start(const std::vector<std::string>& argv,
             const std::function<int()>* body, const ChildSetup& setup);
  void ReadStderr();

  pid_t pid_ = -1;
  bool ended_ = false;
  ChildEnd end_;
  int stderr_fd_ = -1;
  std::string stderr_;
};

// Runs `body` in a forked copy of this process with its address space capped
// at 1 GiB, so that a read that never ends or never stops growing fails the
// test instead of hanging it or the machine. The child's exit code; -1 when
// it was still running after `limit` (it is killed), -2 when a signal ended
// it (a crash, an abort on allocation failure).
int RunCappedChild(const std::function<int()>& body,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

// The name the tests that start the box use.
using BoxProcess = ChildProcess;

// Runs argv[0] with the arguments in `cwd`, with this process's environment
// changed by `env`, and waits for its end (killed after a generous while).
ChildEnd RunChild(
    const std::vector<std::string>& argv, const std::filesystem::path& cwd,
    const std::map<std::string, std::optional<std::string>>& env = {});

// Runs a command line through the shell; its exit status, -1 when it did
// not exit.
int RunShell(const std::string& command);

// `text` single-quoted for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace box::test
