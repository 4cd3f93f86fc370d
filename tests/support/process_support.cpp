// SPDX-License-Identifier: MIT
#include "tests/support/process_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// The environment of this process, which Start copies, minus the names in the setup, into the
// child's envp.
extern char** environ;

namespace box::test {

// The program folder is created first, so nested parents of `program` may be missing. flash/ is
// always linked, and icons/ only when the installed folder has one. The std::filesystem calls
// throw on failure, so they also throw when `program` already holds these links.
void MakeProgramFolder(const std::filesystem::path& program,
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
  if (std::filesystem::exists(installed / "icons"))
    std::filesystem::create_directory_symlink(installed / "icons",
                                              program / "icons");
}

// The address is zero-initialised, so the port is 0 and the kernel picks a free one, which
// getsockname then reports. Closing the socket frees the port again, so another process may take
// it before the test binds it.
int FreePort() {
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

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           ChildSetup setup) {
  Start(argv, nullptr, setup);
}

// The argv is empty, which Start accepts here because the body path calls _exit before it reaches
// execve and args[0].
ChildProcess::ChildProcess(const std::function<int()>& body, ChildSetup setup) {
  Start({}, &body, setup);
}

// Each entry of `env` becomes a set value, so this form never removes a variable. argv[0] is the
// executable's path, followed by `args`.
ChildProcess::ChildProcess(const std::filesystem::path& exe,
                           const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& stderr_file) {
  ChildSetup setup;
  for (const auto& [name, value] : env) setup.env[name] = value;
  setup.stderr_file = stderr_file;
  std::vector<std::string> argv{exe.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Start(argv, nullptr, setup);
}

// A child that still runs is killed and reaped before the read end of the standard error pipe is
// closed.
ChildProcess::~ChildProcess() {
  Kill();
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

void ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::function<int()>* body,
                         const ChildSetup& setup) {
  // Everything an exec'd child needs is made before fork().
  std::vector<std::string> env_strings;
  // An inherited entry is kept only when setup.env does not name it. The name is the text before
  // the first '=', so {"HOME": nullopt} drops "HOME=..." and adds nothing back.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!setup.env.contains(entry.substr(0, entry.find('='))))
      env_strings.push_back(entry);
  }
  for (const auto& [name, value] : setup.env) {
    if (value) env_strings.push_back(name + "=" + *value);
  }
  // These pointers point into env_strings and arg_copy, which stay alive in this frame until
  // execve.
  std::vector<char*> envp, args;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_copy = argv;
  for (std::string& s : arg_copy) args.push_back(s.data());
  args.push_back(nullptr);
  const std::string dir = setup.cwd.string();
  const std::string err_file = setup.stderr_file.string();
  int fds[2] = {-1, -1};
  // O_CLOEXEC makes exec close both pipe ends in the child, apart from the dup2 copy on standard
  // error. If the pipe fails, pid_ stays -1 and started() is false.
  if (setup.read_stderr && ::pipe2(fds, O_CLOEXEC) != 0) return;

  if (body) std::fflush(nullptr);  // nothing buffered is written twice
  pid_ = ::fork();
  if (pid_ == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (setup.address_space) {
      // The soft and hard limits are both set, so the child cannot raise its cap again.
      const rlimit cap{setup.address_space, setup.address_space};
      ::setrlimit(RLIMIT_AS, &cap);
    }
    // Setup failures exit with 126 and a failed execve with 127, so a test can tell them apart in
    // exit_code.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    if (!err_file.empty()) {
      const int fd =
          ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
      ::close(fd);
    }
    // This comes after the stderr_file redirection, so with both set the pipe wins.
    if (fds[1] >= 0 && ::dup2(fds[1], STDERR_FILENO) < 0) ::_exit(126);
    // With no exec, the environment changes go into the child's own environment. The body's return
    // value becomes the exit status.
    if (body) {
      for (const auto& [name, value] : setup.env) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      ::_exit((*body)());
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // The parent must drop its write end, or ReadStderr would never see end of file.
  if (fds[1] >= 0) ::close(fds[1]);
  if (pid_ < 0) {
    if (fds[0] >= 0) ::close(fds[0]);
    return;
  }
  stderr_fd_ = fds[0];
  // The read end is non-blocking, so ReadStderr drains what is there and returns on EAGAIN instead
  // of blocking.
  if (stderr_fd_ >= 0) ::fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
}

void ChildProcess::ReadStderr() {
  if (stderr_fd_ < 0) return;
  char buffer[4096];
  ssize_t n;
  // The loop stops on 0 (end of file) or -1 (nothing more yet). Only end of file closes the
  // descriptor, so later calls do nothing.
  while ((n = ::read(stderr_fd_, buffer, sizeof buffer)) > 0)
    stderr_.append(buffer, static_cast<size_t>(n));
  if (n == 0) {  // every writer has closed it
    ::close(stderr_fd_);
    stderr_fd_ = -1;
  }
}

bool ChildProcess::Ended() {
  ReadStderr();
  // A child that never started counts as ended, with the default ChildEnd (exited false, exit_code
  // -1).
  if (pid_ <= 0 || ended_) return true;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, so this reports false without blocking.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  ended_ = true;
  if (WIFEXITED(status)) {
    end_.exited = true;
    end_.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end_.signal = WTERMSIG(status);
  }
  return true;
}

std::optional<ChildEnd> ChildProcess::WaitEnd(std::chrono::milliseconds limit) {
  // Ended is polled every 5 ms, which also keeps the pipe drained while waiting.
  if (!WaitUntil([this] { return Ended(); }, limit,
                 std::chrono::milliseconds(5)))
    return std::nullopt;
  return end_;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  const std::optional<ChildEnd> end = WaitEnd(limit);
  return end && end->exited ? end->exit_code : -1;
}

void ChildProcess::Kill() {
  // This does nothing for a child that never started or is already reaped. The waitpid blocks
  // until the child is reaped.
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ended_ = true;
  end_.signal = SIGKILL;
}

const std::string& ChildProcess::Stderr() {
  ReadStderr();
  return stderr_;
}

ChildEnd RunChild(
    const std::vector<std::string>& argv, const std::filesystem::path& cwd,
    const std::map<std::string, std::optional<std::string>>& env) {
  ChildSetup setup;
  setup.env = env;
  setup.cwd = cwd;
  ChildProcess child(argv, setup);
  // On time-out the child is killed and the default ChildEnd comes back: exited false, exit_code
  // -1, signal 0.
  if (const std::optional<ChildEnd> end = child.WaitEnd(kWaitLimit))
    return *end;
  child.Kill();
  return ChildEnd{};
}

int RunCappedChild(const std::function<int()>& body,
                   std::chrono::milliseconds limit) {
  ChildSetup setup;
  // 1 << 30 bytes is 1 GiB.
  setup.address_space = size_t{1} << 30;
  ChildProcess child(body, setup);
  const std::optional<ChildEnd> end = child.WaitEnd(limit);
  if (!end) return -1;  // killed as the child goes
  return end->exited ? end->exit_code : -2;
}

int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  // Any status that is not a normal exit, such as death by a signal, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each ' becomes '\'' (close the quote, an escaped quote, reopen it). For example, it's becomes
// 'it'\''s', and empty text becomes ''.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace box::test
