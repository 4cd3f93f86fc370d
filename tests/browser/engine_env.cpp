// SPDX-License-Identifier: MIT
#include "tests/browser/engine_env.h"

#include <httplib.h>

#include <sstream>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "app/program_dir.h"
#include "app/run_log.h"
#include "browser/browser_host.h"
#include "browser/engine_setup.h"
#include "browser/request_context.h"
#include "browser/window_registry.h"
#include "state/site_config.h"
#include "tests/support/temp_dir.h"

namespace box::test {

struct PageServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::map<std::string, std::vector<std::string>> cookies;
};

PageServer::PageServer() : impl_(new Impl) {
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PageServer::~PageServer() {
  impl_->server.stop();
  impl_->thread.join();
  delete impl_;
}

void PageServer::Put(const std::string& path, const std::string& body,
                     const std::string& type, int status) {
  impl_->server.Get(path, [this, path, body, type, status](
                              const httplib::Request& req, httplib::Response& res) {
    {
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

std::vector<std::string> PageServer::CookiesSeen(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->cookies.find(path);
  return it == impl_->cookies.end() ? std::vector<std::string>{} : it->second;
}

namespace {

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Engine& e = TheEngine();
    dir_ = new TempDir();
    e.program_dir = dir_->path() / "program";
    std::filesystem::create_directories(e.program_dir / "ui");
    std::filesystem::create_symlink(std::filesystem::path(BOX_PROGRAM_DIR) / "flash",
                                    e.program_dir / "flash");
    SetProgramDirForTest(e.program_dir);
    OpenRunLog(e.program_dir / "box.log");
    e.api = new PageServer();
    e.foreign = new PageServer();
    g_site.api_base = e.api->Origin();

    PrepareEngine();
    static char name[] = "browser_test";
    static char* argv0[] = {name, nullptr};
    const auto switches = EngineSwitches(e.program_dir.string(), "20.0.0.228",
                                         e.program_dir / "cef.log");
    EngineArgs args = MakeEngineArgs(1, argv0, switches);
    static int argc = args.argc;
    app_ = new QApplication(argc, args.argv);
    QApplication::setQuitOnLastWindowClosed(false);
    WindowRegistry::Get().SetQuitHandler([] { ++TheEngine().quits; });
  }

  void TearDown() override {
    WindowRegistry::Get().CloseAll();
    WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }, 30000);
    ClosePopups();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseRequestContexts();
    delete app_;
    delete TheEngine().api;
    delete TheEngine().foreign;
    delete dir_;
  }

 private:
  TempDir* dir_ = nullptr;
  QApplication* app_ = nullptr;
};

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment());

}  // namespace

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

bool WaitUntil(const std::function<bool()>& cond, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!cond()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(2);
  }
  return true;
}

QVariant Eval(QWebEnginePage* page, const QString& script) {
  bool done = false;
  QVariant result;
  page->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  WaitUntil([&] { return done; });
  return result;
}

std::string RunLog() {
  return ReadAll(TheEngine().program_dir / "box.log");
}

bool LogHasLine(const std::string& line) {
  for (const std::string& l : LogLinesWith(line)) {
    if (l == line) return true;
  }
  return false;
}

std::vector<std::string> LogLinesWith(const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(RunLog());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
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
         "window.addEventListener('load', function () { window.probeReady = true; });\n"
         "</script></head><body>probe</body></html>";
}

bool WaitForJs(QWebEnginePage* page, const QString& expression, int timeout_ms) {
  return WaitUntil(
      [&] { return Eval(page, "!!(" + expression + ")").toBool(); }, timeout_ms);
}

BrowserPage* WaitForBrowser(FrameWindow* window, int32_t alt) {
  BrowserPage* page = nullptr;
  WaitUntil([&] {
    auto it = window->browsers.find(alt);
    page = it == window->browsers.end() ? nullptr : it->second;
    return page != nullptr;
  });
  if (!page || !WaitForJs(page, "window.probeReady === true")) return nullptr;
  return page;
}

FrameWindow* OpenProbeWindow(const std::string& key, const std::string& url,
                             bool frameless) {
  FrameWindow* window = WindowRegistry::Get().Create(key, key, 640, 480,
                                                     nullptr, 0, frameless);
  if (window) CreateBrowserIn(window, 0, url);
  return window;
}

void PutUiPage(const std::string& name, const std::string& html) {
  WriteAll(TheEngine().program_dir / "ui" / name, html);
}

}  // namespace box::test
