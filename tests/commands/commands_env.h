// SPDX-License-Identifier: MIT
// The world of the command tests: one offscreen engine per test binary, a
// temporary program folder holding the real pages (ui/) and the bundled Flash
// player, per-user folders in temp, and the dev platform server on a loopback
// port as the API base. Page calls go where the program sends them
// (RoutePageCall). Each test starts with no windows, default preferences, no
// alts and an empty run log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QString>
#include <QVariant>

#include "base/reply.h"
#include "tests/support/answers.h"
#include "tests/support/wait.h"
#include "tools/devserver/platform_server.h"

class QWebEnginePage;

namespace box {
class BrowserPage;
class FrameWindow;
}  // namespace box

namespace box::test {

dev::PlatformServer& Server();
const std::filesystem::path& ProgramFolder();
const std::filesystem::path& ConfigHome();  // $XDG_CONFIG_HOME

// Runs script in the page's main frame and waits for its value.
QVariant Eval(QWebEnginePage* page, const QString& script);
// Waits until the expression is truthy in the page.
bool WaitForJs(QWebEnginePage* page, const QString& expression,
               int timeout_ms = 90000);

// Run log lines (without CR LF).
std::vector<std::string> LogLines();
bool LogHas(const std::string& line);
bool WaitForLog(const std::string& line);
int CountLog(const std::string& line);

// Keys of the open windows, in creation order.
std::vector<std::string> WindowKeys();
// The window with this key once it exists; null after the deadline.
FrameWindow* WaitForWindow(const std::string& key);
bool WaitForNoWindow(const std::string& key);
// The browser for alt in the window once attached and its page has loaded
// (document complete, and for the box's pages UI/Bridge present).
BrowserPage* WaitForPage(FrameWindow* window, int32_t alt = 0);
// The window's current page URL, percent-encoded.
std::string PageUrlOf(FrameWindow* window, int32_t alt = 0);

// Runs one dispatcher command with no caller window and waits for its
// answer; {false, "<no answer>"} on time-out.
std::pair<bool, std::string> Dispatch(const std::string& command,
                                      const std::string& data, int32_t alt = 0);

// Waits until every API request sent so far has been answered and its
// completion has run, then for what those completions queued: the marker
// after which a request's answer can no longer change anything.
bool WaitForApiAnswers();

// Signs `user` in as the main account without pages (as a completed login
// would leave it): server session, cookie, MainSession, Prefs.
void SignInMain(const std::string& user);

// Stores an alt signed in on the server (session cookie installed).
void AddSignedInAlt(int32_t id, const std::string& user,
                    const std::string& password);

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace box::test
