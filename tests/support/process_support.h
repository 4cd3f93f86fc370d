// SPDX-License-Identifier: MIT
// Support for tests that run the box: a program folder made like the
// installed one, a free loopback port, and waits that poll. Header only, so
// the end-to-end tests need no test library beyond the basic one.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

}  // namespace box::test
