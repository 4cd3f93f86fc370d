// SPDX-License-Identifier: MIT
// The dev_platform_server program as the run command starts it: one line
// with its address, answers over loopback, a clean exit on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Ends the program when a check fails before the test stops it itself.
struct ChildGuard {
  // Set to -1 once the test has reaped the child itself, so the destructor neither signals nor
  // waits on a pid that may already belong to another process.
  pid_t pid;
  ~ChildGuard() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

const char* const kProgram =
    BOX_BINARY_DIR "/tools/devserver/dev_platform_server";

TEST(DevPlatformServerProgram, ServesUntilTerminated) {
  box::test::TempDir dir;
  // The offered setup file: 1000 bytes that the later download must return unchanged.
  box::test::WriteAll(dir / "setup.bin", std::string(1000, 'z'));
  // A signature file of crypto_sign_BYTES identical bytes, which the version reply must carry in
  // the encoded form checked below.
  std::string raw_sig(crypto_sign_BYTES, '\x07');
  box::test::WriteAll(dir / "setup.sig", raw_sig);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string data = (dir / "data").string();
  // The --offer-update value is version:setup path:signature path; the version 1.0.1 comes back in
  // the version reply and in the download name.
  const std::string offer = "1.0.1:" + (dir / "setup.bin").string() + ":" +
                            (dir / "setup.sig").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In the child, stdout becomes the pipe's write end and both original ends are closed, so only
    // the program's output reaches the parent.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(kProgram, kProgram, "--port", "0", "--data", data.c_str(),
          "--offer-update", offer.c_str(), "--account", "demo:demo:1234",
          static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit leaves the stdio buffers copied from the parent
    // unflushed.
    _exit(127);
  }
  // The parent must close its copy of the write end, or fgets would never see end of file if the
  // program died without printing.
  close(out[1]);
  ChildGuard guard{pid};
  FILE* stream = fdopen(out[0], "r");
  char line[256] = {};
  // Blocks until the program prints its first line; with --port 0 the system picks the port, so
  // this line is the only way to learn the address.
  ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
  fclose(stream);
  std::string text = line;
  const std::string prefix = "dev platform server listening on ";
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
  ASSERT_EQ(text.back(), '\n');
  const std::string base =
      text.substr(prefix.size(), text.size() - prefix.size() - 1);
  EXPECT_EQ(base.compare(0, 17, "http://127.0.0.1:"), 0) << base;

  httplib::Client client(base);
  auto res = client.Get("/boxapi/version");
  ASSERT_TRUE(res);
  const auto reply = nlohmann::json::parse(res->body);
  EXPECT_EQ(reply["version"], "1.0.1");
  EXPECT_EQ(reply["url"], base + "/download/setup-1.0.1.exe");
  EXPECT_EQ(reply["sig"],
            "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBw"
            "cHBwcHBwcHBwcHBwcHBw==");
  auto setup = client.Get("/download/setup-1.0.1.exe");
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->body, std::string(1000, 'z'));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data"));
  // The seeded account signs in (its password is all after the first ":").
  for (const auto& [password, accepted] :
       {std::pair{"demo:1234", true}, std::pair{"demo", false}}) {
    auto login = client.Post(
        "/boxapi/login",
        httplib::Params{{"username", "demo"}, {"password", password}});
    ASSERT_TRUE(login);
    // Code 0 counts as accepted, any other code as refused.
    EXPECT_EQ(nlohmann::json::parse(login->body)["code"] == 0, accepted)
        << password;
  }

  // SIGTERM must end the program with exit status 0, not by the signal itself.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  guard.pid = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DevPlatformServerProgram, RefusesAnAccountWithoutNameOrPassword) {
  for (const char* account : {"demo", ":pw", "demo:"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The program's refusal message is kept out of the test output.
      freopen("/dev/null", "w", stderr);
      execl(kProgram, kProgram, "--port", "0", "--account", account,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Status 2 is the refusal of a malformed --account; 127 would mean the program could not be
    // started at all.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << account;
  }
}

}  // namespace
