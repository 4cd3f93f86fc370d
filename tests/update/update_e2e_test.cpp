// SPDX-License-Identifier: MIT
// The whole update path with the real box: version 1.0.0 installed by its
// setup.exe checks, refuses a forged installer, downloads the signed
// installer of 1.0.1 from the dev platform server, and on the player's click
// quits; the watchdog runs the installer, and the box it starts again is
// 1.0.1. The pages are driven through the engine's DevTools port. The
// server listens on a free port, which the boxes (test builds) take from
// BOX_TEST_API_PORT.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/commands/devtools_client.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tests/update/update_fixture.h"
#include "tools/devserver/platform_server.h"

extern char** environ;

namespace box::test {
namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  while (pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  if (pipe) pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

template <typename Cond>
bool WaitFor(Cond cond,
             std::chrono::seconds limit = std::chrono::seconds(120)) {
  return PollUntil(cond, limit);
}

// The page whose URL ends with one of `ends`, loaded with its bridge ready.
std::optional<DevToolsPage> WaitForPage(int port,
                                        const std::vector<std::string>& ends) {
  return WaitForBoxPage(port, ends, std::chrono::seconds(120));
}

std::string Evaluate(const DevToolsPage& page, const std::string& script) {
  return EvaluateInPage(page.ws_url, script).value_or("");
}

// Processes whose executable is `exe`.
std::vector<pid_t> ProcessesOf(const fs::path& exe) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    fs::path target = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && target == exe) pids.push_back(std::stoi(name));
  }
  return pids;
}

class UpdateEndToEndTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Whatever box is still running from this test's folder goes.
    for (pid_t pid : ProcessesOf(installed_ / "di_rar")) kill(pid, SIGKILL);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }

  // Starts the installed box as a player would.
  void StartBox() {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) entries.emplace_back(*e);
    entries.push_back("QTWEBENGINE_REMOTE_DEBUGGING=" +
                      std::to_string(devtools_port_));
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = (installed_ / "di_rar").string();
    char* argv[] = {path.data(), nullptr};
    ASSERT_EQ(
        posix_spawn(&child_, path.c_str(), nullptr, nullptr, argv, envp.data()),
        0);
  }

  int WaitForChild(std::chrono::seconds limit) {
    int code = -1;
    WaitFor(
        [&] {
          int status = 0;
          if (waitpid(child_, &status, WNOHANG) != child_) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          child_ = -1;
          return true;
        },
        limit);
    return code;
  }

  std::string Sign(const fs::path& file, const std::string& version) {
    return Output("'" + std::string(BOX_SIGN_UPDATE) + "' sign '" + e2e_ +
                  "/e2e.key' '" + file.string() + "' " + version);
  }

  std::string BoxLog() { return ReadAll(installed_ / "box.log"); }

  const std::string e2e_ = BOX_E2E_DIR;
  TempDir dir_;
  ScopedEnv home_{"HOME", (dir_ / "home").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  ScopedEnv cache_{"XDG_CACHE_HOME", (dir_ / "cache").string()};
  ScopedEnv local_{"LOCALAPPDATA", (dir_ / "local").string()};
  // The lock of one box per user: this test's own.
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string()};
  ScopedEnv platform_{"QT_QPA_PLATFORM", "offscreen"};
  ScopedEnv sandbox_{"QTWEBENGINE_DISABLE_SANDBOX", "1"};
  const fs::path installed_ = dir_ / "local/VEMOBox/e2e/box";
  const fs::path updates_ = dir_ / "local/VEMOBox/update/e2e";
  const int devtools_port_ = FreePort();
  pid_t child_ = -1;
};

TEST_F(UpdateEndToEndTest, InstalledBoxUpdatesItselfToTheSignedVersion) {
  dev::PlatformServer server;
  ASSERT_TRUE(server.Start());
  server.SetCurrentVersion("1.0.0");
  // Both versions are test builds: each box started from here on, the one
  // the installer starts included, talks to this server.
  const ScopedEnv api_port("BOX_TEST_API_PORT", std::to_string(server.port()));

  // First install of 1.0.0, as a player runs it.
  ASSERT_EQ(std::system(("'" + e2e_ + "/setup-1.0.0.exe'" + " " +
                         std::string(kSilentInstall))
                            .c_str()),
            0);
  ASSERT_TRUE(fs::exists(installed_ / "di_rar"));
  const fs::path dump = dir_ / "dump.txt";
  Output("'" + (installed_ / "di_rar").string() + "' --dump-config '" +
         dump.string() + "'");
  EXPECT_NE(ReadAll(dump).find("version=1.0.0\r\n"), std::string::npos);

  // The server first offers a forged 1.0.1: the genuine signature over
  // bytes that are not the signed installer.
  const fs::path genuine = fs::path(e2e_) / "setup-1.0.1.exe";
  const std::string sig = Sign(genuine, "1.0.1");
  ASSERT_FALSE(sig.empty());
  const fs::path forged = dir_ / "forged.exe";
  WriteAll(forged, ReadAll(genuine) + "\n# extra payload\n");
  ASSERT_TRUE(server.OfferUpdateFile("1.0.1", forged, "修复若干问题", sig));

  StartBox();
  auto login = WaitForPage(devtools_port_, {"/ui/login.html"});
  ASSERT_TRUE(login.has_value()) << BoxLog();
  Evaluate(*login,
           "(function(){var f=document.querySelector('#login-form');"
           "f.elements.username.value='alice';"
           "f.elements.password.value='alice123';"
           "f.querySelector('[type=submit]').click();return true;})()");
  auto lobby = WaitForPage(devtools_port_, {"/ui/lobby.html"});
  ASSERT_TRUE(lobby.has_value()) << BoxLog();

  // The lobby checks by itself; the forged download is refused.
  const std::string status = "document.getElementById('st-upd').textContent";
  auto shows = [&](const std::string& text) {
    return Evaluate(*lobby, status + ".indexOf('" + text + "') >= 0")
               .find("\"value\":true") != std::string::npos;
  };
  ASSERT_TRUE(WaitFor([&] { return shows("签名校验失败"); }))
      << Evaluate(*lobby, status) << BoxLog();
  EXPECT_FALSE(fs::exists(updates_ / "pending.json"));
  EXPECT_FALSE(fs::exists(updates_ / "setup.exe"));

  // The genuine installer; the player retries from the status line.
  ASSERT_TRUE(server.OfferUpdateFile("1.0.1", genuine, "修复若干问题", sig));
  Evaluate(*lobby, "document.getElementById('st-upd').click(); true");
  ASSERT_TRUE(WaitFor([&] { return shows("已就绪"); }))
      << Evaluate(*lobby, status) << BoxLog();
  EXPECT_EQ(ReadAll(updates_ / "pending.json"),
            "{\"version\":\"1.0.1\",\"tries\":0}");

  // The player clicks the ready line: the box quits, the watchdog waits for
  // it, runs setup.exe, which installs 1.0.1 and starts it again.
  Evaluate(*lobby, "document.getElementById('st-upd').click(); true");
  EXPECT_EQ(WaitForChild(std::chrono::seconds(60)), 0);
  const std::string log = BoxLog();
  EXPECT_NE(log.find("[upd] signature check failed for v1.0.1\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[upd] watchdog started for 1.0.1 (relaunch)\r\n"),
            std::string::npos)
      << log;

  auto again =
      WaitForPage(devtools_port_, {"/ui/login.html", "/ui/lobby.html"});
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(
      Evaluate(*again, "Bridge.config().then(function(c){return c.version;})")
          .find("\"value\":\"1.0.1\""),
      std::string::npos);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(updates_ / "pending.json"); }));
  EXPECT_FALSE(fs::exists(updates_ / "setup.exe"));
  EXPECT_EQ(ReadAll(dir_ / "local/VEMOBox/e2e/install.path"),
            installed_.string() + "\n");

  // The new box asks again and is up to date.
  EXPECT_FALSE(server.RequestsTo("/boxapi/version").empty());
  Evaluate(*again, "vemoHost.win('close'); true");
  EXPECT_TRUE(
      WaitFor([&] { return ProcessesOf(installed_ / "di_rar").empty(); },
              std::chrono::seconds(60)));
}

}  // namespace
}  // namespace box::test
