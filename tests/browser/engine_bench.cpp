// SPDX-License-Identifier: MIT
// Figures of the engine host, printed (not a test): time from process start
// to a loaded sign-in page, memory at the sign-in page beside a bare engine
// window showing the same page, bridge round trips, memory of the box with
// its engine helper processes for a lobby with 0, 1, 4 and 8 alt tabs, with
// 7 of the 8 hibernating, the time a hibernating tab takes to load when
// shown, and three passes of malformed bridge calls from a trusted page.
//   engine_bench [--short]
// --short runs every step once with small sizes and no settling (a few
// seconds; the test command runs it so that a step that cannot finish shows).
// Exits 1 when a step did not finish or a figure could not be taken.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/box_context.h"
#include "base/program_dir.h"
#include "base/run_log.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/engine_setup.h"
#include "browser/hibernation.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "commands/dispatcher.h"
#include "tests/browser/engine_env.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_plans.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kProcessStart = Clock::now();

// How much each step does: the full figures, or one small round of each.
struct Sizes {
  int round_trips = 1000;
  int malformed_passes = 3;
  int malformed_calls = 10000;
  // Alt tabs measured; the last is the most, with all but one hibernating.
  std::vector<int> tab_steps = {1, 4, 8};
  // Time for the engine to settle before memory is read.
  std::chrono::seconds settle{3};
  std::chrono::seconds settle_after_load{8};
};

Sizes ShortSizes() {
  Sizes s;
  s.round_trips = 50;
  s.malformed_passes = 1;
  s.malformed_calls = 240;
  s.tab_steps = {1, 4};
  s.settle = std::chrono::seconds(0);
  s.settle_after_load = std::chrono::seconds(0);
  return s;
}

Sizes g_sizes;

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
      if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
        continue;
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

// Resident memory of this process in KiB.
long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

std::string WindowKeys(box::WindowRegistry& registry) {
  std::string keys;
  for (box::FrameWindow* window : registry.Snapshot())
    keys += (keys.empty() ? "" : " ") + window->key();
  return keys;
}

int FoldersIn(const std::filesystem::path& folder) {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end;
       !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

// One pass of `calls` malformed calls from a trusted page, one after the
// other (each waits for its answer, so a lost answer shows as a hang), with
// garbage sent straight to the channel every 50 calls. Sets window.fault.
QString MalformedPass(int pass, int calls) {
  return QString::fromUtf8(R"js((function (pass, n) {
  var big = 'x'.repeat(65536);
  var cmds = ['bootstrap', 'alt', 'cycleMaxTabs', 'setCfg', 'clearCache', 'kf',
    'openUrl', 'checkUpdate', 'login', 'register', 'captcha', 'altAdd',
    'altRemove', 'altSwitch', 'altLaunch', 'home', 'user', 'servers',
    'gamesite', 'nope', 'ALT', 'altAdd\u0000x', '\ud800', big];
  function data(k) {
    var n = pass * 100000 + i;
    var all = ['', 'not json', '{', '[1,2]', 'null', '{"id":"x"}',
      '{"id":1e309,"gid":-1}', '{"id":-2147483649,"gid":2147483648}',
      '{"key":"report","value":"NaN"}', '{"url":"' + big + '"}',
      '{"username":"u' + n + '","password":"p' + n + '","memo":"\ud800"}',
      '{"username":"","password":null}', '['.repeat(5000), '{"id":' + n + '}',
      '{"url":"javascript:alert(1)"}', '{"gid":{"a":1}}', '"' + big + '"',
      '{"username":{"a":[]},"password":[1]}'];
    return all[k % all.length];
  }
  var raws = ['{', '{"type":6,"object":"vemoBridge","method":99,"args":[]}',
    '{"type":6,"object":"vemoBridge","method":"call","args":["x",1,{}],"id":1}',
    big, '{"type":"x"}'];
  var i = 0, replies = 0, invalid = 0, strays = 0, raw = 0;
  function valid(ok, text) {
    try {
      var v = JSON.parse(text);
      return typeof ok === 'boolean' && v !== null && typeof v === 'object';
    } catch (e) { return false; }
  }
  window.__vemoResolve = function (id, ok, text) {
    if (!valid(ok, text)) invalid++;
    if (id !== i) { strays++; return; }
    replies++;
    next();
  };
  function next() {
    if (i === n) {
      window.fault = {calls: n, replies: replies, invalid: invalid,
                      strays: strays, raw: raw};
      return;
    }
    i++;
    if (i % 50 === 0 && window.qt && qt.webChannelTransport) {
      try { qt.webChannelTransport.send(raws[(i / 50) % raws.length]); raw++; }
      catch (e) {}
    }
    // Every command meets every kind of data.
    vemoHost.call(i, cmds[i % cmds.length], data(Math.floor(i / cmds.length)));
  }
  window.fault = null;
  next();
})(%1, %2))js")
      .arg(pass)
      .arg(calls);
}

// A bare engine window: a plain QWebEngineView showing url with the
// engine's defaults, nothing of the box; prints "ready" once loaded and
// stays until killed.
int RunBareWindow(int argc, char** argv, const char* url) {
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(360, 480);
  QObject::connect(&view, &QWebEngineView::loadFinished, [](bool) {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  view.load(QUrl(QString::fromUtf8(url)));
  view.show();
  return app.exec();
}

// Settles, then the PSS of the tree below pid.
long SettledPssKiB(pid_t pid) {
  std::this_thread::sleep_for(g_sizes.settle_after_load);
  return TreePssKiB(pid);
}

// PSS of a bare window (this program run with --bare url) with its helpers
// once its page has loaded and settled; 0 on failure.
long BareWindowPssKiB(const char* self, const std::string& url) {
  int out[2];
  if (::pipe(out) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = self, flag = "--bare", page = url;
  char* args[] = {exe.data(), flag.data(), page.data(), nullptr};
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  long pss = 0;
  if (spawned == 0) {
    std::string seen;
    char c;
    while (seen.find("ready") == std::string::npos &&
           ::read(out[0], &c, 1) == 1)
      seen += c;
    if (seen.find("ready") != std::string::npos) pss = SettledPssKiB(pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out[0]);
  return pss;
}

// PSS of the real box (di_rar from a program folder of its own, no server
// answering, so it stays at its sign-in page) with its helpers, once the
// page has loaded and settled; 0 on failure.
long BoxAtSignInPssKiB(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path prog = folder / "prog";
  box::test::MakeProgramFolder(prog, box::test::ProgramPages::kInstalled);
  fs::copy_file(fs::path(BOX_PROGRAM_DIR) / "di_rar", prog / "di_rar");
  const fs::path run = folder / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  box::test::BoxProcess box(
      prog / "di_rar", {{"XDG_RUNTIME_DIR", run.string()},
                        // Its own data folder, and so its own one-box lock.
                        {"LOCALAPPDATA", (folder / "local").string()},
                        {"QT_QPA_PLATFORM", "offscreen"}});
  const bool loaded = box::test::PollUntil(
      [&] {
        return box::test::ReadAll(prog / "box.log")
                   .find("[page] load end 0 ") != std::string::npos;
      },
      std::chrono::seconds(60));
  return loaded ? SettledPssKiB(box.pid()) : 0;
}

// Shows each hibernating tab in turn and the time from the switch to its
// page loaded; the mean in ms. Clears *complete when a page did not load.
double WakeMs(box::FrameWindow* lobby, const std::vector<int>& alts,
              bool* complete) {
  double total = 0;
  for (int alt : alts) {
    box::BrowserPage* page = lobby->BrowserOf(alt);
    QEventLoop loop;
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, &loop, [&] {
      loaded = true;
      loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    const auto began = Clock::now();
    box::WindowRegistry::Get().ActivateAlt(lobby, alt);
    loop.exec();
    if (!loaded) {
      std::printf("  alt %d: its page did not load\n", alt);
      *complete = false;
      continue;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    std::printf("  alt %d: switch to page loaded %.0f ms\n", alt, ms);
    total += ms;
  }
  return alts.empty() ? 0 : total / static_cast<double>(alts.size());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace box;
  using namespace box::test;
  if (argc == 3 && std::string_view(argv[1]) == "--bare")
    return RunBareWindow(argc, argv, argv[2]);
  if (argc == 2 && std::string_view(argv[1]) == "--short")
    g_sizes = ShortSizes();
  TempDir dir;
  // Saves and start-up entries made by the calls stay in the temp folder.
  for (const char* name :
       {"LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"})
    ::setenv(name, (dir.path() / "user" / name).c_str(), 1);
  const auto program = dir.path() / "program";
  std::filesystem::create_directories(program / "ui");
  SetProgramDirForTest(program);
  OpenRunLog(program / "box.log");
  WriteAll(program / "ui" / "login.html", ProbePage());
  WriteAll(program / "ui" / "lobby.html", ProbePage());

  PrepareEngine();
  EngineArgs args = MakeEngineArgs(
      argc, argv,
      EngineSwitches(program.string(), "20.0.0.228", program / "cef.log"));
  static int engine_argc = args.argc;
  // Ends the run's state in order when the benchmark returns.
  const BoxContext context(
      std::make_unique<QApplication>(engine_argc, args.argv));
  QApplication::setQuitOnLastWindowClosed(false);
  WindowRegistry& registry = WindowRegistry::Get();
  registry.SetQuitHandler([] {});
  // Page calls go where the box sends them.
  SetBridgeHandler(RoutePageCall);

  FrameWindow* login =
      registry.Create(PlanForKey("login", 360, 480, true, 0, "登录"));
  AddBrowser(login, PageUrl("login.html", ""));
  BrowserPage* page = WaitForBrowser(login, 0);
  const double startup_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - kProcessStart)
          .count();
  std::printf("start-up to sign-in page loaded: %.0f ms\n", startup_ms);
  if (!page) {
    std::printf("the sign-in page did not load\n");
    return 1;
  }
  bool complete = true;

  page->runJavaScript(
      QString("(function(){var n=%1,i=0,t=[],start=0;"
              "window.__vemoResolve=function(id){t.push(performance.now()-"
              "start);next()"
              ";};"
              "function next(){if(i===n){t.sort(function(a,b){return a-b;});"
              "window.bench={median:t[n/2],p99:t[Math.floor(n*0.99)]};return;}"
              "start=performance.now();vemoHost.call(++i,'bench','{}');}next();"
              "})()")
          .arg(g_sizes.round_trips));
  // Not WaitForJs: its polling sleeps between passes over the events, which
  // would add that sleep to every round trip.
  if (!WaitForJsInEventLoop(page, "window.bench", 300000)) {
    std::printf("bridge round trips: no end after 5 minutes\n");
    return 1;
  }
  std::printf("bridge round trip over %d calls: median %.3f ms, p99 %.3f ms\n",
              g_sizes.round_trips, Eval(page, "window.bench.median").toDouble(),
              Eval(page, "window.bench.p99").toDouble());

  // Malformed calls: no crash, no hang, valid answers, memory levelling off.
  for (int pass = 1; pass <= g_sizes.malformed_passes; ++pass) {
    const auto began = Clock::now();
    page->runJavaScript(MalformedPass(pass, g_sizes.malformed_calls));
    if (!WaitForJsInEventLoop(page, "window.fault", 900000)) {
      std::printf("malformed bridge calls, pass %d: no end after 15 minutes\n",
                  pass);
      return 1;
    }
    WaitUntil([] { return false; },
              g_sizes.settle);  // let late completions settle
    std::printf(
        "malformed bridge calls, pass %d: %d calls + %d raw channel messages "
        "in %.1f s, %d answered in order, %d stray answers, %d invalid; %zu "
        "windows open (%s); %d alt profile folders; box VmRSS %ld MiB, PSS "
        "with helpers %ld MiB\n",
        pass, Eval(page, "window.fault.calls").toInt(),
        Eval(page, "window.fault.raw").toInt(),
        std::chrono::duration<double>(Clock::now() - began).count(),
        Eval(page, "window.fault.replies").toInt(),
        Eval(page, "window.fault.strays").toInt(),
        Eval(page, "window.fault.invalid").toInt(), registry.Snapshot().size(),
        WindowKeys(registry).c_str(), FoldersIn(program / "profiles"),
        RssKiB() / 1024,
        TreePssKiB(static_cast<int>(QCoreApplication::applicationPid())) /
            1024);
  }

  FrameWindow* lobby = OpenTabbedLobby(PageUrl("lobby.html", ""), 1280, 760);
  if (!WaitForBrowser(lobby, 0)) {
    std::printf("the lobby page did not load\n");
    complete = false;
  }
  registry.Close(login);
  WaitUntil([&] { return !registry.FindByKey("login"); });
  const int self = static_cast<int>(QCoreApplication::applicationPid());
  auto settle = [] { WaitUntil([] { return false; }, g_sizes.settle); };
  settle();
  std::printf(
      "memory (PSS, box + engine helpers), lobby + 0 alt tabs: %ld MiB\n",
      TreePssKiB(self) / 1024);
  int alt = 1;
  long all_live = 0;
  const int most = g_sizes.tab_steps.back();
  for (int tabs : g_sizes.tab_steps) {
    for (; alt <= tabs; ++alt) {
      OpenAltLobbyTab(lobby, alt);
      if (!WaitForBrowser(lobby, alt)) {
        std::printf("alt tab %d: its page did not load\n", alt);
        complete = false;
      }
    }
    settle();
    const long pss = TreePssKiB(self);
    if (tabs == most) all_live = pss;
    std::printf(
        "memory (PSS, box + engine helpers), lobby + %d alt tab%s: %ld MiB\n",
        tabs, tabs == 1 ? "" : "s", pss / 1024);
  }

  // The last alt on screen; the others hibernate.
  const int sleeping = most - 1;
  for (int a = 1; a <= sleeping; ++a) HibernateTab(a, lobby->BrowserOf(a));
  // The engine discards each page a moment after freezing it.
  if (!WaitUntil([&] {
        for (int a = 1; a <= sleeping; ++a) {
          if (lobby->BrowserOf(a)->lifecycleState() !=
              QWebEnginePage::LifecycleState::Discarded)
            return false;
        }
        return true;
      })) {
    std::printf("hibernating tabs: not all discarded\n");
    complete = false;
  }
  settle();
  const long hibernated = TreePssKiB(self);
  std::printf(
      "memory (PSS), lobby + %d alt tabs: all live %ld MiB, %d hibernating "
      "%ld MiB; saved per hibernating tab %.1f MiB\n",
      most, all_live / 1024, sleeping, hibernated / 1024,
      (all_live - hibernated) / 1024.0 / sleeping);
  // What the sleeping tabs still cost: closing the upper half of them frees
  // it; the lower half is woken after.
  const int first_closed = most / 2;
  const int closing = sleeping - first_closed + 1;
  for (int a = first_closed; a <= sleeping; ++a)
    registry.CloseAltBrowser(lobby, a);
  settle();
  const long closed = TreePssKiB(self);
  std::printf(
      "memory (PSS): closing %d hibernating tabs frees %.1f MiB, %.1f MiB "
      "each\n",
      closing, (hibernated - closed) / 1024.0,
      (hibernated - closed) / 1024.0 / closing);
  std::vector<int> waking;
  for (int a = 1; a < first_closed; ++a) waking.push_back(a);
  const double wake = WakeMs(lobby, waking, &complete);
  std::printf("hibernating tab shown to its page loaded: mean %.0f ms\n", wake);

  registry.CloseAll();
  WaitUntil([&] { return registry.Snapshot().empty(); },
            std::chrono::seconds(30));

  // The real box at its sign-in page, then a bare engine window showing the
  // same page: each alone, measured the same way.
  const long box_signin = BoxAtSignInPssKiB(dir.path() / "signin");
  const long bare_signin = BareWindowPssKiB(
      argv[0],
      "file://" +
          (dir.path() / "signin" / "prog" / "ui" / "login.html").string());
  std::printf(
      "memory at the sign-in page (PSS with helpers, %lld s after load): box "
      "%ld MiB, bare engine window %ld MiB, ratio %.2f\n",
      static_cast<long long>(g_sizes.settle_after_load.count()),
      box_signin / 1024, bare_signin / 1024,
      bare_signin ? static_cast<double>(box_signin) / bare_signin : 0.0);
  if (box_signin == 0 || bare_signin == 0) {
    std::printf("the box or the bare engine window did not load its page\n");
    complete = false;
  }
  return complete ? 0 : 1;
}
