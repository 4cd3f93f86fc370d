// SPDX-License-Identifier: MIT
// The real di_rar process, copied into a temporary program folder and run
// offscreen against the dev platform server on the site's port. The test
// drives its pages through the engine's DevTools port the way a player
// would: sign in on the sign-in page, see the lobby page, sign out, close.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/commands/devtools_client.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tools/devserver/platform_server.h"

namespace box::test {
namespace {

// The API base compiled into the default site's executable.
constexpr int kSitePort = 18765;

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

TEST(EndToEndTest, PlayerSignsInAndOutOfTheRealBox) {
  const std::filesystem::path installed(BOX_PROGRAM_DIR);
  ASSERT_TRUE(std::filesystem::exists(installed / "di_rar"));
  dev::PlatformServer server;
  if (!server.Start(kSitePort))
    GTEST_SKIP() << "port " << kSitePort
                 << " is taken (a box run in progress?)";

  TempDir dir;
  const std::filesystem::path program = dir / "box";
  MakeProgramFolder(program, ProgramPages::kInstalled);
  std::filesystem::copy_file(installed / "di_rar", program / "di_rar");

  const int port = FreePort();
  BoxProcess box(program / "di_rar",
                 {{"QT_QPA_PLATFORM", "offscreen"},
                  {"QTWEBENGINE_REMOTE_DEBUGGING", std::to_string(port)},
                  {"HOME", (dir / "home").string()},
                  {"XDG_CONFIG_HOME", (dir / "config").string()},
                  {"XDG_DATA_HOME", (dir / "data").string()},
                  {"XDG_CACHE_HOME", (dir / "cache").string()},
                  {"LOCALAPPDATA", (dir / "local").string()},
                  // The lock of one box per user: this test's own.
                  {"XDG_RUNTIME_DIR", dir.path().string()}});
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

  // Sign out through the lobby's button and its confirmation.
  ASSERT_TRUE(
      EvaluateInPage(lobby->ws_url,
                     "document.querySelector('#btn-logout').click();"
                     "new Promise(function(r){setTimeout(function(){"
                     "document.querySelector('.modal .btn-danger').click();"
                     "r(true);},300);})"));
  auto again = WaitForPage(port, "/ui/login.html");
  ASSERT_TRUE(again.has_value()) << ReadAll(program / "box.log");
  EXPECT_TRUE(
      WaitFor([&] { return !HasPage(ListPages(port), "/ui/lobby.html"); }));
  EXPECT_TRUE(WaitFor([&] { return !server.RequestsTo("/logout").empty(); }));

  // Closing the last window ends the process.
  EvaluateInPage(again->ws_url, "vemoHost.win('close'); true");
  EXPECT_EQ(box.Wait(std::chrono::seconds(60)), 0);
  const std::string log = ReadAll(program / "box.log");
  EXPECT_NE(log.find("[wnd] create lobby 1280x760\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[wnd] last window closed -> quit\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[box] bye\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace box::test
