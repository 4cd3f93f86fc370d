// SPDX-License-Identifier: MIT
#include "platform/process_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The process's environment array, read to build the child's.
extern char** environ;

namespace box::platform {

namespace {

// A shell that starts "$0" "$@" in the background and ends at once, so the
// program is handed to the system's reaper instead of staying our child.
constexpr char kDetachScript[] = "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &";

bool HasName(const char* entry, const EnvEntries& env) {
  for (const auto& [name, value] : env) {
    // The '=' check keeps a name such as PATH from matching an entry PATHX=1.
    if (std::strncmp(entry, name.c_str(), name.size()) == 0 &&
        entry[name.size()] == '=')
      return true;
  }
  return false;
}

}  // namespace

bool LaunchDetached(const std::filesystem::path& program,
                    const std::vector<std::string>& args, const EnvEntries& env,
                    int* error) {
  // The shell exits 0 even when the program cannot run, so a missing or non-executable program is
  // caught here with its errno.
  if (::access(program.c_str(), X_OK) != 0) {
    if (error) *error = errno;
    return false;
  }
  // The program becomes $0 and args become "$@": program /opt/x with args {-v} runs sh -c script
  // /opt/x -v.
  std::vector<std::string> argv_text = {"sh", "-c", kDetachScript,
                                        program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> added;
  // added owns the strings envp points into, so it must outlive posix_spawn.
  for (const auto& [name, value] : env) added.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Inherited entries whose names env sets are dropped; env's own entries go last.
  for (char** e = environ; e && *e; ++e) {
    if (!HasName(*e, env)) envp.push_back(*e);
  }
  for (std::string& a : added) envp.push_back(a.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // SETSID gives the shell its own session; the mask is emptied and every signal set to default,
  // so signals blocked or ignored here are not inherited.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Descriptors from 3 up are closed in the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  int rc =
      posix_spawn(&pid, "/bin/sh", &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = rc;
    return false;
  }
  // The shell ends as soon as it has put the program in the background.
  int status = 0;
  // Only the short-lived shell is waited for, retrying on EINTR; the program itself is its
  // background job.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A shell that did not exit with 0 is reported as ECHILD.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = ECHILD;
    return false;
  }
  return true;
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

}  // namespace box::platform
