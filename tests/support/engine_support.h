// SPDX-License-Identifier: MIT
// Support shared by the engine test environments: the offscreen application
// with the engine's switches, per-user folders in a temporary folder, script
// in a page, and reading the run log. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>

#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace box::test {

// HOME, the XDG folders and LOCALAPPDATA pointed into `root` for the life of
// the object, so that everything the box keeps per user lands there.
struct UserFolders {
  explicit UserFolders(const std::filesystem::path& root);

  ScopedEnv local;
  ScopedEnv config;
  ScopedEnv data;
  ScopedEnv cache;
  ScopedEnv home;
};

// The offscreen application with the engine's switches for the Flash player
// at flash_path, the Flash scheme registered first, owned by the box's
// context (BoxContext) as in the box. Once per test binary; argv[0] is
// `name`. Quitting on the last window closed is off. Page calls go nowhere
// until the environment sets a bridge handler.
void StartEngineApp(const std::string& name, const std::string& flash_path,
                    const std::filesystem::path& engine_log);
// Waits for every window to close, then ends the context: the engine
// releases its pages and profiles, and the application goes.
void StopEngineApp();

// Back to how a run of the box starts (BoxContext::Reset): every window and
// popup closed, the stored and remembered state of the box forgotten. The
// one reset of a test's set-up; false when some window did not go.
bool ResetBox();

// The body of a test binary's main() that needs the engine without the
// Flash player's switches: offscreen, sandbox off, the program folder at
// `program` (made when missing), the engine prepared, then `run` (the
// tests) inside the application's life, which the box's context owns; the
// context ends after it. Returns what `run` returned.
int RunInOffscreenEngine(int& argc, char** argv,
                         const std::filesystem::path& program,
                         const std::function<int()>& run);

// Runs script in the page's main frame and waits up to timeout_ms for its
// value; an empty value when the page goes away or no value comes.
QVariant EvalInPage(QWebEnginePage* page, const QString& script,
                    int timeout_ms);
// Waits until the expression is truthy in the page; false after timeout_ms
// or when the page goes away. Each evaluation waits up to eval_timeout_ms.
bool WaitForScript(QWebEnginePage* page, const QString& expression,
                   int timeout_ms, int eval_timeout_ms);
// The same, asking at most every `every_ms`: a page loading something heavy
// (the Flash player) does little else while it is asked without a pause.
bool WaitForScriptEvery(QWebEnginePage* page, const QString& expression,
                        int timeout_ms, int every_ms);

// Waits until the page has drawn two frames from now: what it shows now has
// reached the screen, and input goes where it shows. False after 5 s or
// when the page goes away.
bool WaitForTwoFrames(QWebEnginePage* page);

// A picture of `window` showing `page`, for looking at, saved as
// build/player-shots/<name>.png once the page has drawn its current state
// (two animation frames). False when it could not be saved.
bool SaveShot(QWebEnginePage* page, QWidget* window, const QString& name);

// Waits until the cookie stores of `profiles` have carried out what they
// were asked before this call: a marker cookie set behind it comes back.
// A store that has not yet told of any cookie holds none in the engine and
// keeps its queue in order until a page starts its network side; it is not
// waited for. False after the wait's ceiling.
bool PassCookieStores(const std::vector<QWebEngineProfile*>& profiles);

// Lines of the run log at `log`, without their line ends.
std::vector<std::string> RunLogLines(const std::filesystem::path& log);
// Those of them that start with prefix.
std::vector<std::string> RunLogLinesWith(const std::filesystem::path& log,
                                         const std::string& prefix);
// How many of them are exactly `line`.
int CountRunLogLines(const std::filesystem::path& log, const std::string& line);

}  // namespace box::test
