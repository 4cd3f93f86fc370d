// SPDX-License-Identifier: MIT
// Figures, not a test: what game windows behind the active one cost, and
// frames per second at each picture quality. Run it under a display, best
// a virtual one with a window manager:
//   Xvfb :7 & DISPLAY=:7 openbox & DISPLAY=:7
//   build/tests/browser/game_pace_bench
// Processor time is that of the whole process tree (the box's process and
// the engine's), in % of one core, over the counting time, for
//   - one game window alone, drawing at the full rate, and
//   - four game windows, one at the full rate and three behind it, paced
//     by the box's pace script as a window that is not active is,
// composited as the box composites them (in software where the display's
// OpenGL is a software one, as under Xvfb), for the dev server's demo
// movie and for a heavier one (200 moving shapes at 30 frames per second,
// from the demo game's SWF writer):
//   movie=<demo|heavy> alone=<%> four=<%> ratio=<four/alone>
//     background_each=<%> (= (four - alone) / 3)
// and where the four's time went: the focused window's renderer, each
// renderer behind it, the box's process (which composites every window)
// and the rest (audio, network):
//   movie=<…> four: focused_renderer=<%> behind_renderer_each=<%> box=<%>
//     other=<%>
// as the medians of five rounds (each round's figures on a line of its
// own before them),
// and for the heavier movie at 60 frames per second in one window at each
// picture quality (software compositing, no GPU), with the renderer the
// player drew with (what its canvas holds) and, for 自动, the quality it had
// settled on after 15 s (its last step; "high", the player's own, without
// one), counted over the 10 s after that:
//   quality=<high|medium|low|auto> fps=<page animation frames per second>
//     cpu=<%> renderer=<canvas|webgl> [settled=<high|medium|low>]
// Each case runs in a child process of its own. With BENCH_NOPACE=1 in the
// environment the pages get no pace script: every window draws at the full
// rate, as before the box paced them (for comparing).
//   game_pace_bench [--short]
// --short runs every step once at its smallest: the demo movie alone and
// in two windows (one behind), then 自动 alone, each counted over 1 s
// without settling (the test command runs it so that a bench that cannot
// finish shows). Exits 1 when a case did not run.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_dir.h"
#include "browser/engine_setup.h"
#include "browser/game_pace.h"
#include "profile/flash_player.h"
#include "state/prefs.h"
#include "tests/support/engine_support.h"
#include "tests/support/temp_dir.h"
#include "tools/devserver/platform_server.h"
#include "tools/swf/demo_game.h"

namespace {

// User and system time of this process and of each that descends from
// it, in clock ticks, by process id.
std::map<int, long long> TreeTicks() {
  std::map<int, int> parent;
  std::map<int, long long> ticks;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() ||
        name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream in(entry.path() / "stat");
    std::string text;
    std::getline(in, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    if (f.size() < 13) continue;
    const int pid = std::atoi(name.c_str());
    parent[pid] = std::atoi(f[1].c_str());
    ticks[pid] = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
  }
  std::map<int, long long> tree;
  const int self = getpid();
  for (const auto& [pid, t] : ticks) {
    for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == self) {
        tree[pid] = t;
        break;
      }
    }
  }
  return tree;
}

// What `pid` used between two readings (a process that came since counts
// from 0).
long long Used(const std::map<int, long long>& from,
               const std::map<int, long long>& to, int pid) {
  const auto before = from.find(pid);
  const auto after = to.find(pid);
  if (after == to.end()) return 0;
  return after->second - (before == from.end() ? 0 : before->second);
}

// A page that keeps the last quality the pace script's 自动 stepped to.
class BenchPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  std::string settled = "high";  // the player's own, until a step

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                const QString& message, int,
                                const QString&) override {
    static const QString kStep = QStringLiteral("[pace] quality ");
    if (!message.startsWith(kStep)) return;
    settled = message.mid(kStep.size()).section(' ', 0, 0).toStdString();
    std::fprintf(stderr, "%s\n", qPrintable(message));
  }
};

// One case: `windows` game windows of `movie`, the last at the full rate,
// the others paced; `quality` for the game; `settle` seconds before
// counting for `seconds`. Prints cpu=<%> fps=<n> renderer=<…> settled=<…>.
int RunCase(const std::string& movie, int windows, const std::string& quality,
            const char* compositing, int settle, int seconds, char* argv0) {
  using namespace box;
  test::TempDir tmp;
  SetProgramDirForTest(BOX_PROGRAM_DIR);
  PrepareEngine();
  const auto switches = EngineSwitches(std::string(BOX_PROGRAM_DIR) + "/flash",
                                       "20.0.0.228", tmp / "cef.log");
  const EngineArgs args = MakeEngineArgs(1, &argv0, switches);
  static int argc = 0;
  argc = args.argc;
  QApplication app(argc, args.argv);
  if (std::strcmp(compositing, "software") == 0)
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  else
    ChooseCompositing();  // as the box does

  // A server per window, as games of different servers would have.
  std::vector<std::unique_ptr<dev::PlatformServer>> servers;
  const std::string swf = movie == "demo"    ? swf::DemoGameSwf(1)
                          : movie == "heavy" ? swf::ManyTargetsSwf(200, 30)
                                             : swf::ManyTargetsSwf(200, 60);
  for (int i = 0; i < windows; ++i) {
    auto server = std::make_unique<dev::PlatformServer>();
    if (!server->Start(0)) return 1;
    server->Override("/movie.swf", 200, "application/x-shockwave-flash", swf);
    server->Override(
        "/game.html", 200, "text/html; charset=utf-8",
        "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%}"
        "embed{display:block;width:100%;height:100%}</style></head><body>"
        "<embed src=\"/movie.swf\" type=\"application/x-shockwave-flash\">"
        "</body></html>");
    servers.push_back(std::move(server));
  }

  constexpr int32_t kGame = 1;
  if (quality != "auto") g_prefs.game_quality[kGame] = quality;
  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  InstallFlashScheme(profile);
  const QString player =
      "document.querySelector('ruffle-embed,ruffle-object,ruffle-player')";
  // One window after the other, each once its movie plays.
  std::vector<std::unique_ptr<QWebEngineView>> views;
  BenchPage* last = nullptr;
  for (int i = 0; i < windows; ++i) {
    auto view = std::make_unique<QWebEngineView>();
    auto* page = last = new BenchPage(profile, view.get());
    EnableFlashPlayer(page);
    if (!std::getenv("BENCH_NOPACE")) InstallGamePace(page, kGame);
    view->setPage(page);
    view->resize(800, 600);
    view->move(40 + 30 * i, 40 + 30 * i);
    view->show();
    page->load(
        QUrl(QString::fromStdString(servers[i]->BaseUrl() + "/game.html")));
    if (!box::test::WaitForScriptEvery(
            page, player + "&&" + player + ".readyState===2", 120000, 100)) {
      std::printf("cpu=0 fps=0 (the movie did not load in window %d)\n", i + 1);
      return 1;
    }
    // The windows behind are paced as soon as they play (on a busy machine
    // the next ones load sooner); the last one is the active one.
    if (i + 1 < windows) SetGamePace(page, true, false);
    views.push_back(std::move(view));
  }
  views.back()->activateWindow();
  views.back()->raise();
  // The first frames settle (自动 finds its quality).
  test::WaitUntil([] { return false; }, std::chrono::seconds(settle));
  const QString renderer =
      test::EvalInPage(
          last,
          "(function(){var c=" + player +
              ".shadowRoot.querySelector('canvas');if(!c)return 'none';"
              "return c.getContext('2d')?'canvas':'webgl';})()",
          5000)
          .toString();
  test::EvalInPage(views.back()->page(),
                   "window.benchFrames=0;(function f(){window.benchFrames++;"
                   "requestAnimationFrame(f);})();",
                   5000);
  const std::map<int, long long> start = TreeTicks();
  QElapsedTimer timer;
  timer.start();
  test::WaitUntil([] { return false; }, std::chrono::seconds(seconds));
  const std::map<int, long long> end = TreeTicks();
  const double ms = static_cast<double>(timer.elapsed());
  const double frames =
      test::EvalInPage(views.back()->page(), "window.benchFrames", 5000)
          .toDouble();
  // In % of one core over the counting time.
  const auto percent = [&](long long ticks) {
    return 100.0 * static_cast<double>(ticks) /
           static_cast<double>(sysconf(_SC_CLK_TCK)) / (ms / 1000.0);
  };
  long long all = 0;
  for (const auto& [pid, t] : end) all += Used(start, end, pid);
  // Each window's own renderer, the box's process that composites them
  // all, and the rest (audio, network, GPU helpers).
  long long behind = 0;
  for (size_t i = 0; i + 1 < views.size(); ++i)
    behind += Used(start, end,
                   static_cast<int>(views[i]->page()->renderProcessPid()));
  const long long focused = Used(
      start, end, static_cast<int>(views.back()->page()->renderProcessPid()));
  const long long box = Used(start, end, getpid());
  std::printf(
      "cpu=%.1f fps=%.1f renderer=%s settled=%s focused=%.1f behind=%.1f "
      "box=%.1f other=%.1f\n",
      percent(all), frames * 1000.0 / ms, qPrintable(renderer),
      last->settled.c_str(), percent(focused),
      views.size() > 1 ? percent(behind) / static_cast<double>(views.size() - 1)
                       : 0.0,
      percent(box), percent(all - focused - behind - box));
  std::fflush(stdout);
  return 0;
}

struct Figures {
  bool ok = false;
  double cpu = 0;
  double fps = 0;
  double focused = 0, behind = 0, box = 0, other = 0;
  std::string renderer, settled;
};

Figures Child(char* argv0, const std::string& movie, int windows,
              const std::string& quality, const char* compositing, int settle,
              int seconds) {
  const std::string command =
      std::filesystem::read_symlink("/proc/self/exe").string() + " " + movie +
      " " + std::to_string(windows) + " " + quality + " " + compositing + " " +
      std::to_string(settle) + " " + std::to_string(seconds);
  (void)argv0;
  Figures out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char renderer[32] = "", settled[32] = "";
    if (std::sscanf(line,
                    "cpu=%lf fps=%lf renderer=%31s settled=%31s focused=%lf "
                    "behind=%lf box=%lf other=%lf",
                    &out.cpu, &out.fps, renderer, settled, &out.focused,
                    &out.behind, &out.box, &out.other) == 8) {
      out.ok = true;
      out.renderer = renderer;
      out.settled = settled;
    }
  }
  out.ok = pclose(pipe) == 0 && out.ok;
  return out;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A case: movie, windows, quality, compositing, settle, seconds.
  if (argc == 7)
    return RunCase(argv[1], std::atoi(argv[2]), argv[3], argv[4],
                   std::atoi(argv[5]), std::atoi(argv[6]), argv[0]);
  const bool short_run = argc == 2 && std::string_view(argv[1]) == "--short";
  const int seconds = short_run ? 1 : 10;
  const int settle = short_run ? 0 : 2;
  int failed = 0;
  const std::vector<std::string> movies =
      short_run ? std::vector<std::string>{"demo"}
                : std::vector<std::string>{"demo", "heavy"};
  // Four windows: the focused one and three behind it (one behind, short).
  const int many = short_run ? 2 : 4;
  const char* many_name = short_run ? "two" : "four";
  // One alone and the four, one after the other, a few rounds: the figures
  // are the medians, since a machine's other work moves single rounds by a
  // quarter; the ratio is the median of the rounds' own (each round's two
  // cases ran side by side in time).
  const int rounds = short_run ? 1 : 5;
  for (const std::string& movie : movies) {
    std::vector<double> alone, four, ratio, fps, focused, behind, box, other;
    for (int round = 0; round < rounds; ++round) {
      const Figures a =
          Child(argv[0], movie, 1, "auto", "box", settle, seconds);
      const Figures f =
          Child(argv[0], movie, many, "auto", "box", settle, seconds);
      if (!a.ok || !f.ok) break;
      alone.push_back(a.cpu);
      four.push_back(f.cpu);
      ratio.push_back(a.cpu > 0 ? f.cpu / a.cpu : 0.0);
      fps.push_back(f.fps);
      focused.push_back(f.focused);
      behind.push_back(f.behind);
      box.push_back(f.box);
      other.push_back(f.other);
      if (rounds > 1)
        std::printf(
            "  round %d: movie=%s alone=%.1f%% %s=%.1f%% ratio=%.2f "
            "(focused renderer %.1f%%, each behind %.1f%%, box %.1f%%, "
            "other %.1f%%)\n",
            round + 1, movie.c_str(), a.cpu, many_name, f.cpu, ratio.back(),
            f.focused, f.behind, f.box, f.other);
    }
    if (static_cast<int>(alone.size()) < rounds) {
      std::printf("movie=%s: a case did not finish\n", movie.c_str());
      ++failed;
      continue;
    }
    const double a = Median(alone), f = Median(four);
    std::printf(
        "movie=%s alone=%.1f%% %s=%.1f%% ratio=%.2f background_each=%.1f%% "
        "focused_fps=%.1f\n",
        movie.c_str(), a, many_name, f, Median(ratio), (f - a) / (many - 1),
        Median(fps));
    std::printf(
        "movie=%s %s: focused_renderer=%.1f%% behind_renderer_each=%.1f%% "
        "box=%.1f%% other=%.1f%%\n",
        movie.c_str(), many_name, Median(focused), Median(behind), Median(box),
        Median(other));
    std::fflush(stdout);
  }
  const std::vector<std::string> qualities =
      short_run ? std::vector<std::string>{"auto"}
                : std::vector<std::string>{"high", "medium", "low", "auto"};
  for (const std::string& quality : qualities) {
    const Figures f =
        Child(argv[0], "heavy60", 1, quality, "software",
              quality == "auto" && !short_run ? 15 : settle, seconds);
    if (!f.ok) {
      std::printf("quality=%s: the case did not finish\n", quality.c_str());
      ++failed;
      continue;
    }
    std::printf("quality=%s fps=%.1f cpu=%.1f%% renderer=%s", quality.c_str(),
                f.fps, f.cpu, f.renderer.c_str());
    if (quality == "auto") std::printf(" settled=%s", f.settled.c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
