// SPDX-License-Identifier: MIT
// The engine for the browser tests: one offscreen application per test
// binary, a temporary program folder (ui pages, flash player, box.log), and
// two loopback HTTP servers: the API base's origin and a foreign one.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>
#include <QVariant>

#include "browser/bridge.h"
#include "tests/support/wait.h"
#include "tests/support/window_plans.h"

class QWebEnginePage;

namespace box {
class BrowserPage;
class WindowRegistry;
class FrameWindow;
}  // namespace box

namespace box::test {

// A loopback HTTP server on its own thread serving fixed pages; it records
// the Cookie header of every request by path.
class PageServer {
 public:
  PageServer();
  ~PageServer();
  void Put(const std::string& path, const std::string& body,
           const std::string& type = "text/html; charset=utf-8",
           int status = 200);
  std::string Origin() const;  // "http://127.0.0.1:PORT"
  std::string Url(const std::string& path) const { return Origin() + path; }
  std::vector<std::string> CookiesSeen(const std::string& path) const;

 private:
  struct Impl;
  Impl* impl_;
};

struct Engine {
  std::filesystem::path program_dir;
  PageServer* api = nullptr;      // its origin is g_site.api_base
  PageServer* foreign = nullptr;  // another origin
  std::atomic<int> quits{0};      // times the last window closed
};

// Set up once for the binary (a gtest environment).
Engine& TheEngine();

// The bridge handler of the browser tests, set for the binary: a call by
// name is answered as one the box does not know
// (ErrorReply("未实现：<name>")); "$" calls go nowhere.
void AnswerAsUnknown(BridgeCall call);

// Runs script in the page's main frame and waits for its result.
QVariant Eval(QWebEnginePage* page, const QString& script);

// The run log so far, and whether it holds this exact line.
std::string RunLog();
bool LogHasLine(const std::string& line);
// Lines of the run log that start with prefix.
std::vector<std::string> LogLinesWith(const std::string& prefix);

// A page that records what the box tells it: replies (window.replies:
// {id, ok, data}), lobbyActive calls (window.actives) and toasts
// (window.toasts); it sets window.probeReady when loaded, and logs
// "probe ready" to the console from line 3.
std::string ProbePage();

// True once the expression is true in the page's current document.
bool WaitForJs(QWebEnginePage* page, const QString& expression,
               int timeout_ms = 60000);
// A browser for alt in the window once it is attached and the probe page in
// it is ready; null on time-out.
BrowserPage* WaitForBrowser(FrameWindow* window, int32_t alt);
// A new window with one browser showing url (a probe page).
FrameWindow* OpenProbeWindow(const std::string& key, const std::string& url,
                             bool frameless = true);
// A new window of the given key, title and size, with one browser for the
// main account showing url (a probe page): its page once ready (the window
// is page->window()), null when the window could not be made or on time-out.
BrowserPage* OpenPageWindow(const std::string& key, const std::string& title,
                            int width, int height, bool frameless,
                            const std::string& url);
// The lobby as the box makes it (tabbed, frameless, 800 x 600 unless
// told), its main account's browser showing main_url; null when it could
// not be made. The browser is on its way: WaitForBrowser(lobby, 0).
FrameWindow* OpenTabbedLobby(const std::string& main_url, int width = 800,
                             int height = 600);
// The same for a window made from `plan`.
FrameWindow* OpenProbeWindow(const WindowPlan& plan, const std::string& url);

// Writes a page into ProgramDir/ui.
void PutUiPage(const std::string& name, const std::string& html);

// Tests of windows showing the probe page; every window is closed after
// each test.
class ProbeWindowsTest : public ::testing::Test {
 protected:
  ProbeWindowsTest();
  void SetUp() override;
  void TearDown() override;
  WindowRegistry& registry;
};

}  // namespace box::test
