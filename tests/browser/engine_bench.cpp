// SPDX-License-Identifier: MIT
// Figures of the engine host, printed (not a test): time from process start
// to a loaded sign-in page, bridge round trips, and memory of the box with
// its engine helper processes for a lobby with 0, 1 and 4 alt tabs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include "app/program_dir.h"
#include "app/run_log.h"
#include "browser/browser_host.h"
#include "browser/engine_setup.h"
#include "browser/page_nav.h"
#include "browser/request_context.h"
#include "browser/window_registry.h"
#include "tests/browser/engine_env.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kProcessStart = Clock::now();

// Pss of one process in KiB; 0 when unreadable.
long PssKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

int ParentOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// The box and every process below it (the engine's helpers).
long TreePssKiB(int root) {
  std::vector<int> tree = {root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      int pid = std::stoi(name);
      if (ParentOf(pid) == tree[i]) tree.push_back(pid);
    }
  }
  long total = 0;
  for (int pid : tree) total += PssKiB(pid);
  return total;
}

// Waits until the expression is true in the page, blocked in an event loop
// as the box's own main loop is, so that messages from the engine are
// handled the moment they arrive; false on time-out.
bool WaitForJsInEventLoop(QWebEnginePage* page, const QString& expression,
                          int timeout_ms) {
  auto done = std::make_shared<bool>(false);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(100);
  QPointer<QEventLoop> guard(&loop);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    page->runJavaScript("!!(" + expression + ")",
                        [done, guard](const QVariant& v) {
                          if (!v.toBool() || *done) return;
                          *done = true;
                          if (guard) guard->quit();
                        });
  });
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  return *done;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace box;
  using namespace box::test;
  TempDir dir;
  const auto program = dir.path() / "program";
  std::filesystem::create_directories(program / "ui");
  SetProgramDirForTest(program);
  OpenRunLog(program / "box.log");
  WriteAll(program / "ui" / "login.html", ProbePage());
  WriteAll(program / "ui" / "lobby.html", ProbePage());

  PrepareEngine();
  EngineArgs args = MakeEngineArgs(
      argc, argv, EngineSwitches(program.string(), "20.0.0.228", program / "cef.log"));
  static int engine_argc = args.argc;
  QApplication app(engine_argc, args.argv);
  QApplication::setQuitOnLastWindowClosed(false);
  WindowRegistry& registry = WindowRegistry::Get();
  registry.SetQuitHandler([] {});

  FrameWindow* login = registry.Create("login", "登录", 360, 480, nullptr, 0, true);
  AddBrowser(login, PageUrl("login.html", ""));
  BrowserPage* page = WaitForBrowser(login, 0);
  const double startup_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - kProcessStart).count();
  std::printf("start-up to sign-in page loaded: %.0f ms\n", startup_ms);
  if (!page) return 1;

  page->runJavaScript(
      "(function(){var n=1000,i=0,t=[],start=0;"
      "window.__vemoResolve=function(id){t.push(performance.now()-start);next();};"
      "function next(){if(i===n){t.sort(function(a,b){return a-b;});"
      "window.bench={median:t[n/2],p99:t[Math.floor(n*0.99)]};return;}"
      "start=performance.now();vemoHost.call(++i,'bench','{}');}next();})()");
  // Not WaitForJs: its polling sleeps between passes over the events, which
  // would add that sleep to every round trip.
  if (!WaitForJsInEventLoop(page, "window.bench", 300000)) return 1;
  std::printf("bridge round trip over 1000 calls: median %.3f ms, p99 %.3f ms\n",
              Eval(page, "window.bench.median").toDouble(),
              Eval(page, "window.bench.p99").toDouble());

  FrameWindow* lobby = registry.Create("lobby", "游戏大厅", 1280, 760, nullptr, 0, true);
  lobby->tabbed = true;
  CreateBrowserIn(lobby, 0, PageUrl("lobby.html", ""));
  WaitForBrowser(lobby, 0);
  registry.Close(login);
  WaitUntil([&] { return !registry.FindByKey("login"); });
  const int self = static_cast<int>(QCoreApplication::applicationPid());
  auto settle = [] { WaitUntil([] { return false; }, 3000); };
  settle();
  std::printf("memory (PSS, box + engine helpers), lobby + 0 alt tabs: %ld MiB\n",
              TreePssKiB(self) / 1024);
  int alt = 1;
  for (int tabs : {1, 4}) {
    for (; alt <= tabs; ++alt) {
      OpenAltLobbyTab(lobby, alt);
      WaitForBrowser(lobby, alt);
    }
    settle();
    std::printf("memory (PSS, box + engine helpers), lobby + %d alt tab%s: %ld MiB\n",
                tabs, tabs == 1 ? "" : "s", TreePssKiB(self) / 1024);
  }

  registry.CloseAll();
  WaitUntil([&] { return registry.Snapshot().empty(); }, 30000);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ReleaseRequestContexts();
  return 0;
}
