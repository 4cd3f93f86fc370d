// SPDX-License-Identifier: MIT
#include "tests/commands/commands_env.h"

#include <system_error>
#include <vector>

#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "api/api_request.h"
#include "base/program_dir.h"
#include "base/run_log.h"
#include "browser/browser_page.h"
#include "browser/popups.h"
#include "browser/window_registry.h"
#include "commands/dispatcher.h"
#include "platform/autostart.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/support/engine_support.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "update/pending_update.h"

namespace box::test {
namespace {

// Alt ids the tests use; their cookies are dropped before each test.
constexpr int32_t kMaxTestAlt = 8;
// How long one script in a page may take to answer.
constexpr int kScriptAnswerMs = 30000;

// Members are initialised in declaration order, so `dir` exists before `folders`, `program` and
// `config_home` are built from its path. Deleting the World therefore takes every folder under it
// along.
struct World {
  TempDir dir;
  UserFolders folders{dir.path()};
  std::filesystem::path program = dir / "program";
  std::filesystem::path config_home = dir / "config";
  dev::PlatformServer server;
};

// Set in the environment's SetUp and deleted in its TearDown; every accessor below dereferences
// it, so they only work while tests run.
World* g_world = nullptr;

class CommandsEnvironment : public ::testing::Environment {
 public:
  // Steps run in order: the program folder exists and is registered before the run log opens
  // inside it. The server must have started before its BaseUrl is copied into the site config the
  // engine's pages then use.
  void SetUp() override {
    g_world = new World();
    MakeProgramFolder(g_world->program, ProgramPages::kInstalled);
    SetProgramDirForTest(g_world->program);
    OpenRunLog(g_world->program / "box.log");
    ASSERT_TRUE(g_world->server.Start(0));

    g_site = DefaultSiteConfig();
    g_site.code = "dev";
    g_site.site = "开发站";
    g_site.spid = "dev";
    g_site.api_base = g_world->server.BaseUrl();
    g_site.site_url = g_site.api_base + "/";
    g_site.kf_qq = "800820820";
    g_site.player_group = "12345678";

    StartEngineApp("commands_test", (g_world->program / "flash").string(),
                   g_world->program / "cef.log");
    SetBridgeHandler(RoutePageCall);
    // An empty quit handler, so whatever the registry does when it asks to quit has no effect on
    // the test binary.
    WindowRegistry::Get().SetQuitHandler([] {});
  }

  // Reverse of SetUp: the engine stops before the server it talks to, and the World (with its temp
  // folders) goes last.
  void TearDown() override {
    StopEngineApp();
    g_world->server.Stop();
    delete g_world;
    g_world = nullptr;
  }
};

// Registering at static initialisation makes gtest run SetUp once before the first test and
// TearDown after the last; gtest owns the environment object.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new CommandsEnvironment());

}  // namespace

dev::PlatformServer& Server() { return g_world->server; }
const std::filesystem::path& ProgramFolder() { return g_world->program; }
const std::filesystem::path& ConfigHome() { return g_world->config_home; }

QVariant Eval(QWebEnginePage* page, const QString& script) {
  return EvalInPage(page, script, kScriptAnswerMs);
}

bool WaitForJs(QWebEnginePage* page, const QString& expression,
               int timeout_ms) {
  // `timeout_ms` bounds the whole wait, while kScriptAnswerMs is passed as the limit for each
  // single evaluation.
  return WaitForScript(page, expression, timeout_ms, kScriptAnswerMs);
}

std::vector<std::string> LogLines() {
  return RunLogLines(g_world->program / "box.log");
}

int CountLog(const std::string& line) {
  return CountRunLogLines(g_world->program / "box.log", line);
}

bool LogHas(const std::string& line) { return CountLog(line) > 0; }

// False if the line has not appeared when WaitUntil's deadline passes.
bool WaitForLog(const std::string& line) {
  return WaitUntil([&] { return LogHas(line); });
}

std::vector<std::string> WindowKeys() {
  std::vector<std::string> keys;
  for (FrameWindow* w : WindowRegistry::Get().Snapshot())
    keys.push_back(w->key());
  return keys;
}

// `found` keeps the last lookup, so it is null when the deadline passes without a match.
FrameWindow* WaitForWindow(const std::string& key) {
  FrameWindow* found = nullptr;
  WaitUntil([&] {
    found = WindowRegistry::Get().FindByKey(key);
    return found != nullptr;
  });
  return found;
}

bool WaitForNoWindow(const std::string& key) {
  return WaitUntil(
      [&] { return WindowRegistry::Get().FindByKey(key) == nullptr; });
}

// The window pointer may already be closed, so it is only compared against a fresh snapshot of
// live windows, never dereferenced until found there. Once a browser for `alt` is attached, the
// page must be fully loaded, and for file: pages the UI and Bridge scripts must have set up.
BrowserPage* WaitForPage(FrameWindow* window, int32_t alt) {
  if (!window) return nullptr;
  BrowserPage* page = nullptr;
  WaitUntil([&] {
    FrameWindow* live = nullptr;
    for (FrameWindow* w : WindowRegistry::Get().Snapshot()) {
      if (w == window) live = w;
    }
    // Ends the wait early with `page` still null, so the caller gets null instead of waiting out
    // the deadline.
    if (!live) return true;  // gone
    auto it = live->browsers().find(alt);
    page = it == live->browsers().end() ? nullptr : it->second;
    return page != nullptr;
  });
  if (!page) return nullptr;
  if (!WaitForJs(page,
                 "document.readyState === 'complete' && "
                 "location.href !== 'about:blank'"))
    return nullptr;
  // The box's own pages are ready once their scripts have set up.
  if (PageUrlOf(window, alt).starts_with("file:") &&
      !WaitForJs(page, "!!window.UI && !!window.Bridge"))
    return nullptr;
  return page;
}

std::string PageUrlOf(FrameWindow* window, int32_t alt) {
  auto it = window->browsers().find(alt);
  // Empty string when the window has no browser for this alt or its entry is null.
  if (it == window->browsers().end() || !it->second) return {};
  // The address being loaded until the first load commits; percent-encoded
  // as it was asked for.
  QUrl url = it->second->url();
  if (url.isEmpty()) url = it->second->requestedUrl();
  return url.toString(QUrl::FullyEncoded).toStdString();
}

std::pair<bool, std::string> Dispatch(const std::string& command,
                                      const std::string& data, int32_t alt) {
  Answers answers;
  DispatchCommand(command, data, nullptr, alt, answers.Sink());
  // `answers.Sink()` is handed to the command as its reply callback; Wait returns false when
  // nothing arrives in time.
  if (!answers.Wait()) return {false, "<no answer>"};
  // Exactly one answer: a marker posted behind the first comes back before
  // anything the answer's own events could still bring.
  PassQueuedEvents();
  if (answers.list.size() != 1) return {false, "<answered twice>"};
  return answers.list.front();
}

bool WaitForApiAnswers() {
  // The && means queued events are only passed once no request is outstanding; either step failing
  // yields false.
  return WaitUntil([] { return ApiRequestsUnansweredForTest() == 0; }) &&
         PassQueuedEvents();
}

// The same server session id ends up as the cookie on profile 0, in the main session state and in
// prefs; SavePrefs writes it out so a later LoadPrefs sees it too.
void SignInMain(const std::string& user) {
  const std::string sid = Server().OpenSession(user);
  SetSessionCookie(AccountProfile(0), sid);
  SetMainSignedIn(user, user);
  g_prefs.session_id = sid;
  g_prefs.remember_user = user;
  SavePrefs();
}

// The alt's own profile gets the cookie, so pages opened for this alt id are signed in as `user`
// on the dev server.
void AddSignedInAlt(int32_t id, const std::string& user,
                    const std::string& password) {
  UpsertAlt(id, user, "", password);
  const std::string sid = Server().OpenSession(user);
  SetAltSid(id, sid);
  SetAltOnline(id, true, user);
  SetSessionCookie(AccountProfile(id), sid);
}

// Order matters here: the persisted prefs and alts files are deleted before LoadPrefs and
// LoadAlts, so both load their empty defaults. The error_code overload keeps a missing file from
// throwing. Cookies are cleared before any page loads, and the run log is reopened last, so each
// test starts with an empty log.
void CommandsTest::SetUp() {
  ASSERT_TRUE(ResetBox());

  std::error_code ec;
  std::filesystem::remove(DataFolder() / "prefs.dat", ec);
  std::filesystem::remove(DataFolder() / "alts.dat", ec);
  LoadPrefs();
  LoadAlts();
  platform::DeleteAutostartEntry("VemoBox_dev");
  DropPendingUpdate();

  Server().ExpireAllSessions();
  Server().ClearOverrides();
  Server().WithdrawUpdate();
  std::vector<QWebEngineProfile*> profiles;
  // Ids 0 through kMaxTestAlt, i.e. nine profiles with 8; id 0 is the main account's profile, as
  // SignInMain uses it.
  for (int32_t id = 0; id <= kMaxTestAlt; ++id) {
    profiles.push_back(AccountProfile(id));
    ClearSessionCookie(profiles.back());
  }
  // The cookie stores carry out the deletions before anything loads.
  ASSERT_TRUE(PassCookieStores(profiles));
  // Cleared after the reset steps, so the server's request record starts each test empty.
  Server().ClearRequests();
  OpenRunLog(g_world->program / "box.log");
}

// Closes every window and waits until the registry is empty, so the next test's SetUp finds no
// windows.
void CommandsTest::TearDown() {
  WindowRegistry::Get().CloseAll();
  WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); });
}

}  // namespace box::test
