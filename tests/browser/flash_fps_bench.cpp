// SPDX-License-Identifier: MIT
// Figures, not a test: frames per second of the same movie (200 spinning
// targets at 60 frames per second, from the demo game's SWF writer) in the
// bundled Flash player, per way of compositing and per renderer the player
// is told to prefer. Run it under a display, e.g. a virtual one:
//   Xvfb -displayfd 3 3>display &
//   DISPLAY=:$(cat display) QT_QPA_PLATFORM=xcb
//   build/tests/browser/flash_fps_bench
// Each case runs in a child process of its own (the compositing is chosen
// once per process) and prints one line:
//   compositing=<software|opengl> asked=<canvas|webgl> used=<...> fps=<n>
// where fps counts the page's animation frames over 5 s, and `used` is what
// the player's canvas holds (a 2D or a WebGL context).
//   flash_fps_bench [--short]
// --short runs one case (software compositing, WebGL asked for), counting
// over 1 s without letting the first frames settle (a few seconds; the test
// command runs it under a virtual display so that a bench that cannot
// finish shows). Exits 1 when a case did not run.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_dir.h"
#include "browser/engine_setup.h"
#include "profile/flash_player.h"
#include "tests/support/engine_support.h"
#include "tests/support/temp_dir.h"
#include "tools/devserver/platform_server.h"
#include "tools/swf/demo_game.h"

namespace {

// Runs one case, counting frames for `seconds`; a short run (1 s) lets no
// time pass for the first frames to settle.
int RunCase(const char* compositing, const char* renderer, int seconds,
            char* argv0) {
  using namespace box;
  test::TempDir tmp;
  SetProgramDirForTest(BOX_PROGRAM_DIR);  // the bundled player's folder
  PrepareEngine();
  auto switches = EngineSwitches(std::string(BOX_PROGRAM_DIR) + "/flash",
                                 "20.0.0.228", tmp / "cef.log");
  // The engine's own spelling of the GPU blocklist switch (the older
  // "--ignore-gpu-blacklist" is no longer read by it); without it a
  // software OpenGL driver gets no WebGL at all.
  switches.push_back("--ignore-gpu-blocklist");
  const EngineArgs args = MakeEngineArgs(1, &argv0, switches);
  static int argc = 0;
  argc = args.argc;
  QApplication app(argc, args.argv);
  if (std::strcmp(compositing, "software") == 0)
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

  dev::PlatformServer server;
  if (!server.Start(0)) return 1;
  server.Override("/many.swf", 200, "application/x-shockwave-flash",
                  swf::ManyTargetsSwf(200, 60));
  server.Override(
      "/bench.html", 200, "text/html; charset=utf-8",
      std::string(
          "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%}"
          "embed{display:block;width:100%;height:100%}</style><script>"
          "window.RufflePlayer=window.RufflePlayer||{};"
          "RufflePlayer.config=Object.assign(RufflePlayer.config||{},"
          "{preferredRenderer:'") +
          renderer +
          "'});</script></head><body>"
          "<embed src=\"/many.swf\" "
          "type=\"application/x-shockwave-flash\"></body></html>");

  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  InstallFlashScheme(profile);
  QWebEngineView view;
  auto* page = new QWebEnginePage(profile, &view);
  EnableFlashPlayer(page);
  view.setPage(page);
  view.resize(1024, 640);
  view.show();
  page->load(QUrl(QString::fromStdString(server.BaseUrl() + "/bench.html")));
  const QString player =
      "document.querySelector('ruffle-embed,ruffle-object,ruffle-player')";
  if (!box::test::WaitForScriptEvery(
          page, player + "&&" + player + ".readyState===2", 30000, 100)) {
    std::printf(
        "compositing=%s asked=%s used=none fps=0 (%s %s)\n", compositing,
        renderer, qPrintable(page->url().toString()),
        qPrintable(
            test::EvalInPage(
                page, "document.documentElement.outerHTML.slice(0,400)", 5000)
                .toString()));
    return 1;
  }
  if (seconds > 1) {
    test::WaitUntil([] { return false; },
                    std::chrono::seconds(2));  // the first frames settle
  }
  const QString used =
      test::EvalInPage(
          page,
          "(function(){var c=" + player +
              ".shadowRoot.querySelector('canvas');if(!c)return 'none';"
              "return c.getContext('2d')?'canvas':'webgl';})()",
          5000)
          .toString();
  test::EvalInPage(page,
                   "window.benchFrames=0;(function f(){window.benchFrames++;"
                   "requestAnimationFrame(f);})();",
                   5000);
  QElapsedTimer timer;
  timer.start();
  test::WaitUntil([] { return false; }, std::chrono::seconds(seconds));
  const double frames =
      test::EvalInPage(page, "window.benchFrames", 5000).toDouble();
  std::printf("compositing=%s asked=%s used=%s fps=%.1f\n", compositing,
              renderer, qPrintable(used),
              frames * 1000.0 / static_cast<double>(timer.elapsed()));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A case: compositing, renderer, seconds to count.
  if (argc == 4) return RunCase(argv[1], argv[2], std::atoi(argv[3]), argv[0]);
  const bool short_run = argc == 2 && std::string_view(argv[1]) == "--short";
  const char* seconds = short_run ? "1" : "5";
  using Case = std::array<const char*, 2>;  // compositing, renderer
  const std::vector<Case> cases =
      short_run ? std::vector<Case>{{"software", "webgl"}}
                : std::vector<Case>{{"software", "canvas"},
                                    {"software", "webgl"},
                                    {"opengl", "canvas"},
                                    {"opengl", "webgl"}};
  int failed = 0;
  for (const Case& c : cases) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", argv[0], c[0], c[1], seconds,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("compositing=%s asked=%s: the case did not finish\n", c[0],
                  c[1]);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
