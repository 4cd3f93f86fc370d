// SPDX-License-Identifier: MIT
#include "tests/support/engine_support.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>

#include "app/box_context.h"
#include "base/program_dir.h"
#include "browser/engine_setup.h"
#include "browser/popups.h"
#include "browser/window_registry.h"
#include "profile/account_network.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

// The context of this test binary's engine; one at a time.
BoxContext*& Context() {
  // A function-local static, so every function here shares one pointer; it is null before an
  // application is made and again after StopEngineApp or the end of RunInOffscreenEngine.
  static BoxContext* context = nullptr;
  return context;
}

// Qt's offscreen platform has one 800x600 screen unless told otherwise, and
// the box fits every window to its screen: the engine tests get a desktop
// screen, on which every window keeps the size it is opened with.
void UseDesktopSizedOffscreenScreen() {
  // The comparison is exact, so another platform, or offscreen already carrying options such as
  // "offscreen:configfile=...", leaves the environment alone; a second call therefore changes
  // nothing.
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return;
  const std::filesystem::path config =
      std::filesystem::path(BOX_BINARY_DIR) / "offscreen-screen.json";
  // The file sits in the build folder, is shared by every test binary there and is reused once
  // written.
  if (!std::filesystem::exists(config)) {
    // Written whole under another name first: tests may start side by side.
    const std::filesystem::path part =
        config.string() + "." +
        std::to_string(QCoreApplication::applicationPid());
    // The temporary name carries this process's id so that two binaries never write the same file,
    // and the rename makes the whole file appear at once, so a reader never sees half of it.
    WriteAll(part,
             R"({"screens":[{"name":"desktop","x":0,"y":0,"width":1920,)"
             R"("height":1200,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    std::filesystem::rename(part, config);
  }
  // This has to happen before the QApplication is made, because the platform plugin reads the
  // variable when the application starts.
  qputenv("QT_QPA_PLATFORM",
          QByteArray("offscreen:configfile=") + config.string().c_str());
}

}  // namespace

// Each ScopedEnv points one variable into `root`; with root /tmp/x, for example, XDG_CACHE_HOME
// becomes /tmp/x/xcache.
UserFolders::UserFolders(const std::filesystem::path& root)
    : local("LOCALAPPDATA", (root / "local").string()),
      config("XDG_CONFIG_HOME", (root / "config").string()),
      data("XDG_DATA_HOME", (root / "data").string()),
      cache("XDG_CACHE_HOME", (root / "xcache").string()),
      home("HOME", (root / "home").string()) {}

void StartEngineApp(const std::string& name, const std::string& flash_path,
                    const std::filesystem::path& engine_log) {
  // Both the screen file and the engine's preparation come before the application exists.
  UseDesktopSizedOffscreenScreen();
  PrepareEngine();
  std::string arg0 = name;  // copied by MakeEngineArgs
  char* argv0[] = {arg0.data(), nullptr};
  const auto switches = EngineSwitches(flash_path, "20.0.0.228", engine_log);
  const EngineArgs args = MakeEngineArgs(1, argv0, switches);
  // The application keeps a reference to argc for its whole life.
  static int argc = 0;
  argc = args.argc;
  // The context owns the application from here; ResetBox and StopEngineApp need it, because they
  // dereference the pointer without a check.
  Context() = new BoxContext(std::make_unique<QApplication>(argc, args.argv));
  // Tests close windows one after another, and without this the application would quit when the
  // last one closed.
  QApplication::setQuitOnLastWindowClosed(false);
}

void StopEngineApp() {
  // The windows' pages close before the context ends the rest.
  Context()->Reset();
  // The pointer is cleared so that a later StartEngineApp or RunInOffscreenEngine begins from
  // nothing.
  delete Context();
  Context() = nullptr;
}

bool ResetBox() { return Context()->Reset(); }

bool PassCookieStores(const std::vector<QWebEngineProfile*>& profiles) {
  // Each call uses a new value, so a marker cookie echoed from an earlier call ("1") is not taken
  // for this call's ("2").
  static int round = 0;
  const QByteArray value = QByteArray::number(++round);
  const QUrl origin("http://marker.invalid/");
  // The connections use `watcher` as their context, so they end when it is destroyed at return,
  // and the lambdas holding `waiting` by reference never run afterwards.
  QObject watcher;
  size_t waiting = 0;
  for (QWebEngineProfile* profile : profiles) {
    // Null profiles and stores that have not yet told of any cookie are skipped; when every store
    // is skipped, `waiting` is already 0 when the wait begins.
    if (!profile || !NetworkFor(profile).jar->heard_from_store()) continue;
    ++waiting;
    QWebEngineCookieStore* store = profile->cookieStore();
    // The slot is connected before setCookie, so the marker's cookieAdded cannot come before
    // anyone listens.
    QObject::connect(
        store, &QWebEngineCookieStore::cookieAdded, &watcher,
        [&waiting, value](const QNetworkCookie& cookie) {
          if (cookie.name() == "box-test-marker" && cookie.value() == value)
            --waiting;
        });
    store->setCookie(QNetworkCookie("box-test-marker", value), origin);
  }
  return WaitUntil([&] { return waiting == 0; });
}

bool WaitForTwoFrames(QWebEnginePage* page) {
  // The first callback runs before the next paint and the nested one before the paint after it.
  // The flag is cleared first so that a true left from an earlier call does not count.
  EvalInPage(page,
             "window.__framesDrawn=false;requestAnimationFrame(function(){"
             "requestAnimationFrame(function(){window.__framesDrawn=true})});0",
             5000);
  // The flag is asked again until 5 s have passed, and each ask waits at most 1 s.
  return WaitForScript(page, "window.__framesDrawn===true", 5000, 1000);
}

int RunInOffscreenEngine(int& argc, char** argv,
                         const std::filesystem::path& program,
                         const std::function<int()>& run) {
  // This is set to exactly "offscreen" so that UseDesktopSizedOffscreenScreen, which acts only on
  // that value, adds its desktop screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  UseDesktopSizedOffscreenScreen();
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // The program folder is set and created before the engine is prepared.
  SetProgramDirForTest(program);
  std::filesystem::create_directories(program);
  PrepareEngine();
  // `argc` is the caller's reference, so the application's reference stays valid for as long as
  // main's variable lives.
  Context() = new BoxContext(std::make_unique<QApplication>(argc, argv));
  const int rc = run();
  delete Context();
  Context() = nullptr;
  return rc;
}

bool SaveShot(QWebEnginePage* page, QWidget* window, const QString& name) {
  if (!page || !window) return false;
  // What the page shows now reaches the screen within two frames; then the
  // view gets the compositor's picture.
  // The two after them have reached the view.
  if (!WaitForTwoFrames(page) || !WaitForTwoFrames(page)) return false;
  // BOX_BINARY_DIR has to be a string literal, because it is joined to the folder name at compile
  // time; mkpath also succeeds when the folder already exists.
  const QString folder = QStringLiteral(BOX_BINARY_DIR "/player-shots");
  return QDir().mkpath(folder) &&
         window->grab().save(folder + "/" + name + ".png");
}

QVariant EvalInPage(QWebEnginePage* page, const QString& script,
                    int timeout_ms) {
  // The QPointer becomes null if the page is destroyed while the event loop runs during the wait.
  QPointer<QWebEnginePage> weak(page);
  if (!weak) return {};
  // Shared with the callback, which may still come after a time-out.
  auto done = std::make_shared<bool>(false);
  auto result = std::make_shared<QVariant>();
  weak->runJavaScript(script, [done, result](const QVariant& v) {
    *result = v;
    *done = true;
  });
  // The wait's own result is ignored: on a time-out or a lost page, `result` is still the empty
  // QVariant it was made as.
  WaitUntil([&] { return *done || !weak; },
            std::chrono::milliseconds(timeout_ms));
  return *result;
}

bool WaitForScript(QWebEnginePage* page, const QString& expression,
                   int timeout_ms, int eval_timeout_ms) {
  QPointer<QWebEnginePage> weak(page);
  return WaitUntil(
      [&] {
        // "!!(...)" turns the expression into a script boolean, so script truthiness decides; an
        // object or the string "false", for example, counts as true.
        return weak &&
               EvalInPage(weak, "!!(" + expression + ")", eval_timeout_ms)
                   .toBool();
      },
      std::chrono::milliseconds(timeout_ms));
}

bool WaitForScriptEvery(QWebEnginePage* page, const QString& expression,
                        int timeout_ms, int every_ms) {
  QPointer<QWebEnginePage> weak(page);
  QElapsedTimer since;
  since.start();
  // Starting at -every_ms lets the first check through at once (0 - (-500) is not below 500);
  // after that, checks are skipped until every_ms has passed since the last ask.
  qint64 asked = -every_ms;
  return WaitUntil(
      [&] {
        if (since.elapsed() - asked < every_ms) return false;
        asked = since.elapsed();
        // Each ask waits at most 5 s; the 5 ms poll passed below makes the next ask come soon
        // after each gap ends.
        return weak &&
               EvalInPage(weak, "!!(" + expression + ")", 5000).toBool();
      },
      std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(5));
}

std::vector<std::string> RunLogLines(const std::filesystem::path& log) {
  std::vector<std::string> out;
  std::istringstream in(ReadAll(log));
  std::string line;
  while (std::getline(in, line)) {
    // A line that ends in CRLF loses its '\r', so it compares equal to plain text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> RunLogLinesWith(const std::filesystem::path& log,
                                         const std::string& prefix) {
  std::vector<std::string> out;
  // The vector from RunLogLines is a temporary that is dropped after the loop, so its lines can be
  // moved out.
  for (std::string& line : RunLogLines(log)) {
    if (line.starts_with(prefix)) out.push_back(std::move(line));
  }
  return out;
}

int CountRunLogLines(const std::filesystem::path& log,
                     const std::string& line) {
  const std::vector<std::string> lines = RunLogLines(log);
  // Only exact matches count, after the '\r' has been removed.
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace box::test
