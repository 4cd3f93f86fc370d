// SPDX-License-Identifier: MIT
// Support for tests that run the box: a program folder made like the
// installed one, a free loopback port, and waits that poll. Header only, so
// the end-to-end tests need no test library beyond the basic one.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace box::test {

// What ui/ of a program folder made by MakeProgramFolder holds.
enum class ProgramPages {
  kNone,       // an empty folder, for pages the test writes itself
  kInstalled,  // a copy of the installed pages
};

// Makes `program` like the installed program folder (BOX_PROGRAM_DIR): ui/
// as `pages` says (copied, since the bridge trusts only files under its own
// ui/), and flash/ linked to the installed Flash player, which is large and
// only read.
inline void MakeProgramFolder(const std::filesystem::path& program,
                              ProgramPages pages) {
  const std::filesystem::path installed(BOX_PROGRAM_DIR);
  std::filesystem::create_directories(program);
  if (pages == ProgramPages::kInstalled) {
    std::filesystem::copy(installed / "ui", program / "ui",
                          std::filesystem::copy_options::recursive);
  } else {
    std::filesystem::create_directories(program / "ui");
  }
  std::filesystem::create_directory_symlink(installed / "flash",
                                            program / "flash");
}

// A loopback TCP port that nothing listens on at the moment of the call.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Polls cond() every 200 ms until it holds; false once `limit` has passed.
// For conditions on other processes, where there is no event loop to run.
template <typename Cond>
bool PollUntil(Cond cond, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// The box (or another program) as a child process with this process's
// environment changed by `env`; killed when the object goes while it runs.
// Its standard error goes to `stderr_file` when one is given.
class BoxProcess {
 public:
  BoxProcess(const std::filesystem::path& exe,
             const std::map<std::string, std::string>& env,
             const std::vector<std::string>& args = {},
             const std::filesystem::path& stderr_file = {}) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const size_t eq = entry.find('=');
      if (eq != std::string::npos)
        all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> entries;
    for (const auto& [k, v] : all) entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{exe.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stderr_file.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                       stderr_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(),
                    envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BoxProcess() { Kill(); }
  BoxProcess(const BoxProcess&) = delete;
  BoxProcess& operator=(const BoxProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the process to end; its exit code, or -1 on time-out/signal.
  int Wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Ended()) return exit_code_;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  // True once the process has ended (reaped).
  bool Ended() {
    if (pid_ <= 0 || ended_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    ended_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  // SIGKILL, then reaped.
  void Kill() {
    if (pid_ <= 0 || ended_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    ended_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
};

}  // namespace box::test
