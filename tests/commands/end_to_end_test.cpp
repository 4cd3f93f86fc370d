// SPDX-License-Identifier: MIT
// The real di_rar process, copied into a temporary program folder and run
// offscreen against the dev platform server. The test drives its pages
// through the engine's DevTools port the way a player would: sign in on the
// sign-in page, see the lobby page, sign out, close. It runs the test build
// of di_rar, which takes the server's port (chosen when the server starts)
// from BOX_TEST_API_PORT; the shipped build takes nothing from there.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/commands/devtools_client.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tools/devserver/platform_server.h"

namespace box::test {
namespace {

// The variable the test build of di_rar takes its API port from.
constexpr char kPortVariable[] = "BOX_TEST_API_PORT";

bool HasPage(const std::vector<DevToolsPage>& pages, const std::string& end) {
  for (const DevToolsPage& p : pages) {
    if (p.url.ends_with(end)) return true;
  }
  return false;
}

constexpr std::chrono::seconds kLimit(90);

// The page whose URL ends with `end`, once listed (and its document loaded
// with the bridge wrapper ready); nullopt after the limit.
std::optional<DevToolsPage> WaitForPage(int port, const std::string& end) {
  return WaitForBoxPage(port, {end}, kLimit);
}

template <typename Cond>
bool WaitFor(Cond cond) {
  return PollUntil(cond, kLimit);
}

// What `exe --dump-config` writes, with BOX_TEST_API_PORT set to `port`
// ("" for unset) and per-user folders of its own.
std::string DumpedConfig(const std::filesystem::path& exe,
                         const std::string& port) {
  TempDir dir;
  std::map<std::string, std::string> env = {
      {"HOME", (dir / "home").string()},
      {"XDG_CONFIG_HOME", (dir / "config").string()},
      {"XDG_DATA_HOME", (dir / "data").string()},
      {"LOCALAPPDATA", (dir / "local").string()}};
  if (!port.empty()) env[kPortVariable] = port;
  BoxProcess run(exe, env, {"--dump-config", (dir / "dump.txt").string()});
  if (!run.started() || run.Wait(std::chrono::seconds(30)) != 0) return "";
  return ReadAll(dir / "dump.txt");
}

// The environment of a real box under `dir`, run offscreen against the dev
// server on `api_port` with its remote debugging on `debug_port`: per-user
// folders of its own, and its own runtime folder (the one-box-per-user lock).
std::map<std::string, std::string> BoxEnvironment(const TempDir& dir,
                                                  int api_port,
                                                  int debug_port) {
  return {{kPortVariable, std::to_string(api_port)},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"QTWEBENGINE_REMOTE_DEBUGGING", std::to_string(debug_port)},
          {"HOME", (dir / "home").string()},
          {"XDG_CONFIG_HOME", (dir / "config").string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_CACHE_HOME", (dir / "cache").string()},
          {"LOCALAPPDATA", (dir / "local").string()},
          {"XDG_RUNTIME_DIR", dir.path().string()}};
}

// Only the test build moves its API address, and only to a real port: the
// shipped executable does not even contain the variable's name.
TEST(EndToEndTest, OnlyTheTestBuildTakesItsApiPortFromTheEnvironment) {
  const ScopedEnv unset(kPortVariable, std::nullopt);
  const std::filesystem::path shipped =
      std::filesystem::path(BOX_PROGRAM_DIR) / "di_rar";
  const std::filesystem::path test_build(BOX_TEST_BOX);
  const std::string compiled = DumpedConfig(shipped, "");
  ASSERT_NE(compiled.find("api_base=http://127.0.0.1:"), std::string::npos)
      << compiled;
  const std::string moved = std::regex_replace(
      compiled, std::regex("(127\\.0\\.0\\.1):[0-9]+"), "$1:4321");
  ASSERT_NE(moved, compiled);
  struct Case {
    const std::filesystem::path& exe;
    std::string port;
    const std::string& dump;
  } cases[] = {
      {shipped, "4321", compiled},     {test_build, "", compiled},
      {test_build, "4321", moved},     {test_build, "0", compiled},
      {test_build, "70000", compiled}, {test_build, "43x", compiled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe.string() + " " + kPortVariable + "=" + c.port);
    EXPECT_EQ(DumpedConfig(c.exe, c.port), c.dump);
  }
  EXPECT_EQ(ReadAll(shipped).find(kPortVariable), std::string::npos);
  EXPECT_NE(ReadAll(test_build).find(kPortVariable), std::string::npos);
}

TEST(EndToEndTest, PlayerSignsInAndOutOfTheRealBox) {
  dev::PlatformServer server;
  ASSERT_TRUE(server.Start());

  TempDir dir;
  const std::filesystem::path program = dir / "box";
  MakeProgramFolder(program, ProgramPages::kInstalled);
  std::filesystem::copy_file(BOX_TEST_BOX, program / "di_rar");

  const int port = FreePort();
  BoxProcess box(program / "di_rar", BoxEnvironment(dir, server.port(), port));
  ASSERT_TRUE(box.started());

  // No stored session: the sign-in page comes up.
  auto login = WaitForPage(port, "/ui/login.html");
  ASSERT_TRUE(login.has_value()) << ReadAll(program / "box.log");
  ASSERT_TRUE(EvaluateInPage(
      login->ws_url,
      "(function(){var f=document.querySelector('#login-form');"
      "f.elements.username.value='alice';f.elements.password.value='alice123';"
      "f.querySelector('[type=submit]').click();return true;})()"));

  // The lobby page replaces it.
  auto lobby = WaitForPage(port, "/ui/lobby.html");
  ASSERT_TRUE(lobby.has_value()) << ReadAll(program / "box.log");
  EXPECT_TRUE(
      WaitFor([&] { return !HasPage(ListPages(port), "/ui/login.html"); }));
  EXPECT_FALSE(server.RequestsTo("/boxapi/login").empty());

  // Sign out through the lobby's button and its confirmation, pressed once
  // the dialog is there.
  ASSERT_TRUE(EvaluateInPage(
      lobby->ws_url,
      "new Promise(function(r){"
      "var seen=new MutationObserver(press);"
      "function press(){var b=document.querySelector('.modal .btn-danger');"
      "if(!b)return;seen.disconnect();b.click();r(true);}"
      "seen.observe(document.body,{childList:true,subtree:true});"
      "document.querySelector('#btn-logout').click();press();})"));
  auto again = WaitForPage(port, "/ui/login.html");
  ASSERT_TRUE(again.has_value()) << ReadAll(program / "box.log");
  EXPECT_TRUE(
      WaitFor([&] { return !HasPage(ListPages(port), "/ui/lobby.html"); }));
  EXPECT_TRUE(WaitFor([&] { return !server.RequestsTo("/logout").empty(); }));

  // Closing the last window ends the process.
  EvaluateInPage(again->ws_url, "vemoHost.win('close'); true");
  EXPECT_EQ(box.Wait(std::chrono::seconds(60)), 0);
  const std::string log = ReadAll(program / "box.log");
  EXPECT_NE(log.find("  api=" + server.BaseUrl() + "\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[wnd] create lobby 1280x760\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[wnd] last window closed -> quit\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[box] bye\r\n"), std::string::npos) << log;
}

// Files under `root` whose bytes hold `text`, by path relative to root.
std::vector<std::string> FilesHolding(const std::filesystem::path& root,
                                      const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (ReadAll(entry.path()).find(text) != std::string::npos)
      found.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  return found;
}

// The session of a player who asked to be remembered lies nowhere in clear
// in the box's folders, the engine's cookie database included, and the
// next start is still signed in (from the encrypted preferences).
TEST(EndToEndTest, RememberedSessionIsNeverInClearOnDisk) {
  dev::PlatformServer server;
  ASSERT_TRUE(server.Start());
  TempDir dir;
  const std::filesystem::path program = dir / "box";
  MakeProgramFolder(program, ProgramPages::kInstalled);
  std::filesystem::copy_file(BOX_TEST_BOX, program / "di_rar");
  const auto start = [&](int port) {
    return std::make_unique<BoxProcess>(
        program / "di_rar", BoxEnvironment(dir, server.port(), port));
  };

  const int port = FreePort();
  auto box = start(port);
  ASSERT_TRUE(box->started());
  auto login = WaitForPage(port, "/ui/login.html");
  ASSERT_TRUE(login.has_value()) << ReadAll(program / "box.log");
  ASSERT_TRUE(EvaluateInPage(
      login->ws_url,
      "(function(){var f=document.querySelector('#login-form');"
      "f.elements.username.value='alice';f.elements.password.value='alice123';"
      "f.elements.remember.checked=true;"
      "f.querySelector('[type=submit]').click();return true;})()"));
  auto lobby = WaitForPage(port, "/ui/lobby.html");
  ASSERT_TRUE(lobby.has_value()) << ReadAll(program / "box.log");
  std::string sid;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& request : server.Requests())
      if (auto value = request.Cookie("VAVAZO")) sid = *value;
    return !sid.empty();
  }));
  ASSERT_GE(sid.size(), 16u);

  // Quitting writes out what the engine keeps (its cookie database too).
  EvaluateInPage(lobby->ws_url, "vemoHost.win('close'); true");
  ASSERT_EQ(box->Wait(std::chrono::seconds(60)), 0);
  ASSERT_TRUE(std::filesystem::exists(program / "cache"));
  EXPECT_EQ(FilesHolding(dir.path(), sid), std::vector<std::string>{});

  // The next start finds the session in the encrypted preferences.
  server.ClearRequests();
  const int again_port = FreePort();
  auto again = start(again_port);
  ASSERT_TRUE(again->started());
  auto signed_in = WaitForPage(again_port, "/ui/lobby.html");
  ASSERT_TRUE(signed_in.has_value()) << ReadAll(program / "box.log");
  EXPECT_FALSE(HasPage(ListPages(again_port), "/ui/login.html"));
  EXPECT_TRUE(server.RequestsTo("/boxapi/login").empty());
  EvaluateInPage(signed_in->ws_url, "vemoHost.win('close'); true");
  EXPECT_EQ(again->Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(FilesHolding(dir.path(), sid), std::vector<std::string>{});
}

}  // namespace
}  // namespace box::test
