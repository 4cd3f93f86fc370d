// SPDX-License-Identifier: MIT
#include "tests/app/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace box::test {

ChildEnd RunChild(
    const std::vector<std::string>& argv, const std::filesystem::path& cwd,
    const std::map<std::string, std::optional<std::string>>& env) {
  // Everything the child needs is built before fork().
  std::vector<std::string> env_strings;
  // An inherited variable is kept only when env does not name it, so each listed name is either
  // replaced below or, for nullopt, dropped.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('='))))
      env_strings.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) env_strings.push_back(name + "=" + *value);
  }
  std::vector<char*> envp, args;
  // envp and args point into env_strings and arg_copy, so neither vector may change size before
  // execve.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_copy = argv;
  for (std::string& s : arg_copy) args.push_back(s.data());
  args.push_back(nullptr);
  std::string dir = cwd.string();

  pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit no_core {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A failed chdir ends the child with 126 and a failed execve with 127; the caller sees either
    // as exited with that code.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ChildEnd end;
  int status = 0;
  // If fork or waitpid fails, the default ChildEnd comes back: not exited, exit_code -1, signal 0.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

}  // namespace box::test
