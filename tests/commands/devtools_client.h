// SPDX-License-Identifier: MIT
// Just enough of the engine's DevTools protocol to drive a running box from
// a test: the page list of http://127.0.0.1:PORT/json, and commands to one
// page over its WebSocket (a minimal client: text frames only).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace box::test {

struct DevToolsPage {
  std::string url;
  std::string title;
  std::string ws_url;  // webSocketDebuggerUrl
};

// The "page" targets listed on the port; empty when nothing answers.
std::vector<DevToolsPage> ListPages(int port);

// One WebSocket connection to a page; commands are sent one at a time and
// their replies awaited (events arriving meanwhile are skipped).
class DevToolsSession {
 public:
  // Connects to the page's webSocketDebuggerUrl; connected() tells whether
  // the handshake succeeded.
  explicit DevToolsSession(const std::string& ws_url, int timeout_ms = 15000);
  ~DevToolsSession();
  DevToolsSession(const DevToolsSession&) = delete;
  DevToolsSession& operator=(const DevToolsSession&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends `method` with `params_json` (a JSON object text) and returns the
  // whole reply text; nullopt when the exchange fails within timeout_ms.
  std::optional<std::string> Call(const std::string& method,
                                  const std::string& params_json = "{}",
                                  int timeout_ms = 15000);
  // Runtime.evaluate with returnByValue and awaitPromise; the reply text.
  std::optional<std::string> Evaluate(const std::string& expression,
                                      int timeout_ms = 15000);

 private:
  int fd_ = -1;
  int next_id_ = 1;
};

// Evaluates `expression` in the page (Runtime.evaluate, returnByValue) and
// returns the raw JSON reply text of the command; nullopt when the
// connection or the exchange fails within timeout_ms.
std::optional<std::string> EvaluateInPage(const std::string& ws_url,
                                          const std::string& expression,
                                          int timeout_ms = 15000);

// How often a wait on a running box's pages checks again: each check is one
// loopback exchange with the engine, cheap beside the page work waited for,
// so a wait ends soon after what it waits for has happened.
inline constexpr std::chrono::milliseconds kDevToolsPoll{50};

// The first listed page whose URL ends with one of `ends` once its document
// has loaded and the box's page scripts (Bridge, UI) are set up; nullopt
// after `limit`.
std::optional<DevToolsPage> WaitForBoxPage(int port,
                                           const std::vector<std::string>& ends,
                                           std::chrono::seconds limit);

}  // namespace box::test
