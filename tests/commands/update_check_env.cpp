// SPDX-License-Identifier: MIT
#include "tests/commands/update_check_env.h"

#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include "base/run_log.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/window_registry.h"
#include "commands/update_check.h"
#include "state/site_config.h"
#include "tests/support/engine_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_plans.h"
#include "update/pending_update.h"
#include "update/update_folder.h"

namespace box::test {

namespace {

// Records every status and toast the box sends, as the page receives them.
constexpr char kLobbyPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body>
<script>
window.events = [];
window.lobbyToast = function (t) { events.push(['toast', t]); };
window.lobby = { update: function (s) { events.push(['update', JSON.stringify(s)]); } };
</script></body></html>)";

// State shared by all tests in the binary, built once in main; dir is declared first, so the
// ScopedEnv members below can point the XDG folders and HOME inside it.
struct World {
  TempDir dir;
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv cache{"XDG_CACHE_HOME", (dir / "xcache").string()};
  ScopedEnv home{"HOME", (dir / "home").string()};
  // Null until the first SetUp, which fills it with that test's LOCALAPPDATA; each later SetUp
  // replaces it.
  std::unique_ptr<ScopedEnv> local;
  dev::PlatformServer server;
  FrameWindow* lobby = nullptr;
  // Counts SetUp calls, which numbers the per-test folders local1, local2 and so on.
  int test_count = 0;
};

World* g_world = nullptr;

// Runs script in the lobby's first page and spins the event loop until the callback hands back its
// value; gives an empty QVariant when there is no lobby or page yet.
QVariant Evaluate(const QString& script) {
  FrameWindow* lobby = g_world->lobby;
  if (!lobby || lobby->browsers().empty()) return {};
  BrowserPage* page = lobby->browsers().begin()->second;
  bool done = false;
  QVariant result;
  page->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  WaitUntil([&] { return done; });
  return result;
}

void OpenLobby() {
  WriteAll(g_world->dir / "program/ui/lobby.html", kLobbyPage);
  g_world->lobby =
      WindowRegistry::Get().Create(PlanForKey("lobby", 400, 300, true));
  ASSERT_NE(g_world->lobby, nullptr);
  AddBrowser(g_world->lobby,
             "file://" + (g_world->dir / "program/ui/lobby.html").string());
  ASSERT_TRUE(WaitUntil([] { return !g_world->lobby->browsers().empty(); }));
  // The browser existing is not enough: this waits until the page script has defined
  // window.events, so later reads of the events never meet a page still loading.
  ASSERT_TRUE(WaitUntil([] {
    return Evaluate("String(Array.isArray(window.events))").toString() ==
           "true";
  }));
}

}  // namespace

dev::PlatformServer& Server() { return g_world->server; }

// Each event is the two-element array [kind, text] the page pushed; JSON that does not parse gives
// an empty list.
std::vector<LobbyEvent> LobbyEvents() {
  QString json = Evaluate("JSON.stringify(window.events)").toString();
  std::vector<LobbyEvent> events;
  for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
    QJsonArray pair = v.toArray();
    events.emplace_back(pair.at(0).toString().toStdString(),
                        pair.at(1).toString().toStdString());
  }
  return events;
}

// The trailing 0 makes the script's result a plain number rather than the new array.
void ClearLobbyEvents() { Evaluate("window.events = []; 0"); }

// Scans from the newest event back, so for [update A, toast, update B] it returns B's JSON text.
std::string LobbyStatus() {
  return Evaluate(
             "(function () {"
             "  for (var i = events.length - 1; i >= 0; --i)"
             "    if (events[i][0] === 'update') return events[i][1];"
             "  return '';"
             "})()")
      .toString()
      .toStdString();
}

std::string RunLog() { return ReadAll(g_world->dir / "box.log"); }

void UpdateEngineTest::SetUp() {
  // Each test gets an update folder of its own.
  std::string local =
      (g_world->dir / ("local" + std::to_string(++g_world->test_count)))
          .string();
  g_world->local.reset();  // restores first, so the new value stays
  g_world->local = std::make_unique<ScopedEnv>("LOCALAPPDATA", local);
  key_ = NewUpdateKeyPair();
  g_site = DefaultSiteConfig();
  g_site.code = "updtest";
  g_site.spid = "updtest";
  g_site.version = "1.0.0";
  g_site.update_key = key_.public_key;
  // The server is started once and kept for later tests; the calls below clear whatever an earlier
  // test set on it.
  if (!Server().running()) {
    ASSERT_TRUE(Server().Start(0));
  }
  g_site.api_base = Server().BaseUrl();
  Server().WithdrawUpdate();
  Server().ClearVersionReply();
  Server().ClearOverrides();
  Server().InterruptDownloadsAfter(std::nullopt);
  Server().SetCurrentVersion("1.0.0");
  Server().ClearRequests();
  ResetUpdateStartedForTest();
  OpenRunLog(g_world->dir / "box.log");
  // The lobby is opened once for the whole run, and its events are cleared before each test.
  if (!g_world->lobby) OpenLobby();
  ClearLobbyEvents();
}

void UpdateEngineTest::TearDown() {
  // A download still running would report into the next test.
  WaitUntil([] { return !UpdateDownloading(); });
  QCoreApplication::processEvents();
}

std::string UpdateEngineTest::folder() const { return UpdateFolder().string(); }

}  // namespace box::test

// After all tests, the quit handler is swapped for one that does nothing before every window is
// closed, and the server stops only once the registry is empty.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto world = std::make_unique<box::test::World>();
  box::test::g_world = world.get();
  std::filesystem::create_directories(world->dir / "program/ui");
  const int rc =
      box::test::RunInOffscreenEngine(argc, argv, world->dir / "program", [&] {
        const int failed = RUN_ALL_TESTS();
        box::WindowRegistry::Get().SetQuitHandler([] {});
        box::WindowRegistry::Get().CloseAll();
        box::test::WaitUntil(
            [] { return box::WindowRegistry::Get().Snapshot().empty(); });
        world->server.Stop();
        return failed;
      });
  // g_world is cleared before the World is destroyed, so no code reaches the World through the
  // pointer while it is torn down.
  box::test::g_world = nullptr;
  world.reset();
  return rc;
}
