// SPDX-License-Identifier: MIT
#include "tests/browser/engine_env.h"

#include <httplib.h>

#include <thread>

#include <gtest/gtest.h>
#include <QWebEnginePage>

#include "base/program_dir.h"
#include "base/reply.h"
#include "base/run_log.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/window_registry.h"
#include "state/site_config.h"
#include "tests/support/engine_support.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_plans.h"

namespace box::test {

// Test harness for the browser tests. PageServer runs a cpp-httplib server on a free loopback port
// in its own thread and records, per path, the Cookie header of each request under a mutex. A
// gtest global environment builds, once per binary, a temporary program folder with its run log,
// two PageServers and the engine application, and tears them down in reverse order. The free
// helpers evaluate scripts, read the log, and open windows whose pages they poll for readiness.
// ProbeWindowsTest resets the box and rewrites probe.html before each test, and waits for every
// window to close after it.
struct PageServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::map<std::string, std::vector<std::string>> cookies;
};

PageServer::PageServer() : impl_(new Impl) {
  // Every reply closes its connection: the server's stop waits for each
  // connection's thread, and one the engine keeps alive idle would hold it
  // for the whole keep-alive time.
  impl_->server.set_keep_alive_max_count(1);
  // The chosen port is kept so that Origin can rebuild the URL later; bind_to_any_port picks any
  // free one.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  // The thread uses impl_ through the captured this, so the destructor must stop and join it
  // before impl_ is deleted.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // Stopping a server that has not begun to listen would leave it listening.
  WaitUntil([this] { return impl_->server.is_running(); });
}

PageServer::~PageServer() {
  // Stop comes before join because listen_after_bind returns only once stopped; handlers also
  // reach impl_, so deletion waits for both.
  impl_->server.stop();
  impl_->thread.join();
  delete impl_;
}

void PageServer::Put(const std::string& path, const std::string& body,
                     const std::string& type, int status) {
  // The handler captures body, type and status by value, so the caller's strings need not outlive
  // the call.
  impl_->server.Get(
      path, [this, path, body, type, status](const httplib::Request& req,
                                             httplib::Response& res) {
        {
          // Handlers run on server threads while tests call CookiesSeen from theirs, hence the
          // lock; a request without a Cookie header is recorded as an empty string.
          std::lock_guard<std::mutex> lock(impl_->mu);
          impl_->cookies[path].push_back(req.get_header_value("Cookie"));
        }
        res.status = status;
        res.set_content(body, type);
      });
}

std::string PageServer::Origin() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<std::string> PageServer::CookiesSeen(
    const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->cookies.find(path);
  // A copy is returned so the caller holds no lock; a path never requested gives an empty vector.
  return it == impl_->cookies.end() ? std::vector<std::string>{} : it->second;
}

namespace {

// How long one script in a page may take to answer.
constexpr int kScriptAnswerMs = 60000;

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Engine& e = TheEngine();
    dir_ = new TempDir();
    e.program_dir = dir_->path() / "program";
    MakeProgramFolder(e.program_dir, ProgramPages::kNone);
    SetProgramDirForTest(e.program_dir);
    // The log goes into the program folder, where RunLog, LogHasLine and LogLinesWith read it
    // back.
    OpenRunLog(e.program_dir / "box.log");
    e.api = new PageServer();
    e.foreign = new PageServer();
    // The API origin is stored in the site config before the engine starts.
    g_site.api_base = e.api->Origin();

    StartEngineApp("browser_test", e.program_dir.string(),
                   e.program_dir / "cef.log");
    SetBridgeHandler(AnswerAsUnknown);
    // The quit handler only counts, so a test can check quits without the binary exiting.
    WindowRegistry::Get().SetQuitHandler([] { ++TheEngine().quits; });
  }

  void TearDown() override {
    // The engine stops first, while the servers it may still be loading from and the folder it
    // writes into still exist.
    StopEngineApp();
    delete TheEngine().api;
    delete TheEngine().foreign;
    delete dir_;
  }

 private:
  TempDir* dir_ = nullptr;
};

// Registering during static initialization makes gtest run SetUp before the first test; gtest owns
// the environment object.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment());

}  // namespace

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

void AnswerAsUnknown(BridgeCall call) {
  // Commands starting with '$' get no reply at all; any other call gets an error reply only when
  // it carries a reply callback.
  if (!call.command.empty() && call.command[0] == '$') return;
  if (call.reply) call.reply(false, ErrorReply("未实现：" + call.command));
}

QVariant Eval(QWebEnginePage* page, const QString& script) {
  return EvalInPage(page, script, kScriptAnswerMs);
}

std::string RunLog() { return ReadAll(TheEngine().program_dir / "box.log"); }

bool LogHasLine(const std::string& line) {
  return CountRunLogLines(TheEngine().program_dir / "box.log", line) > 0;
}

std::vector<std::string> LogLinesWith(const std::string& prefix) {
  return RunLogLinesWith(TheEngine().program_dir / "box.log", prefix);
}

std::string ProbePage() {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><script>\n"
         "window.replies = []; window.actives = []; window.toasts = [];\n"
         "console.log('probe ready');\n"
         "window.__vemoResolve = function (id, ok, data) {"
         " window.replies.push({id: id, ok: ok, data: data}); };\n"
         "window.lobbyActive = function (alt) { window.actives.push(alt); };\n"
         "window.lobbyToast = function (t) { window.toasts.push(t); };\n"
         "window.hostAtStart = typeof window.vemoHost;\n"
         "vemoHost.call(1, 'early', '{}');\n"
         "window.addEventListener('load', function () { window.probeReady = "
         "true; });\n"
         "</script></head><body>probe</body></html>";
}

bool WaitForJs(QWebEnginePage* page, const QString& expression,
               int timeout_ms) {
  return WaitForScript(page, expression, timeout_ms, kScriptAnswerMs);
}

BrowserPage* WaitForBrowser(FrameWindow* window, int32_t alt) {
  BrowserPage* page = nullptr;
  // On time-out page stays null, so the check below returns null without waiting for the script.
  WaitUntil([&] {
    auto it = window->browsers().find(alt);
    page = it == window->browsers().end() ? nullptr : it->second;
    return page != nullptr;
  });
  if (!page || !WaitForJs(page, "window.probeReady === true")) return nullptr;
  return page;
}

FrameWindow* OpenProbeWindow(const std::string& key, const std::string& url,
                             bool frameless) {
  return OpenProbeWindow(PlanForKey(key, 640, 480, frameless), url);
}

FrameWindow* OpenProbeWindow(const WindowPlan& plan, const std::string& url) {
  FrameWindow* window = WindowRegistry::Get().Create(plan);
  // The browser is only requested here; callers wait for it with WaitForBrowser.
  if (window) CreateBrowserIn(window, 0, url);
  return window;
}

BrowserPage* OpenPageWindow(const std::string& key, const std::string& title,
                            int width, int height, bool frameless,
                            const std::string& url) {
  FrameWindow* window = WindowRegistry::Get().Create(
      PlanForKey(key, width, height, frameless, 0, title));
  if (!window) return nullptr;
  CreateBrowserIn(window, 0, url);
  return WaitForBrowser(window, 0);
}

FrameWindow* OpenTabbedLobby(const std::string& main_url, int width,
                             int height) {
  FrameWindow* lobby = WindowRegistry::Get().Create(
      TabbedPlan(PlanForKey("lobby", width, height, true, 0, "游戏大厅")));
  if (!lobby) return nullptr;
  CreateBrowserIn(lobby, 0, main_url);
  return lobby;
}

void PutUiPage(const std::string& name, const std::string& html) {
  WriteAll(TheEngine().program_dir / "ui" / name, html);
}

ProbeWindowsTest::ProbeWindowsTest() : registry(WindowRegistry::Get()) {}

void ProbeWindowsTest::SetUp() {
  // ASSERT in SetUp skips the test body when the reset fails.
  ASSERT_TRUE(ResetBox());
  PutUiPage("probe.html", ProbePage());
}

void ProbeWindowsTest::TearDown() {
  registry.CloseAll();
  // Closing may finish asynchronously, so the registry is polled until no window remains.
  EXPECT_TRUE(WaitUntil([this] { return registry.Snapshot().empty(); }));
}

}  // namespace box::test
