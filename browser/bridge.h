// SPDX-License-Identifier: MIT
// The script bridge: vemoHost in the pages' main frames, the compatibility
// script in every frame, and the native end that checks and routes calls.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/reply.h"

class QUrl;
class QWebEnginePage;

namespace box {

class BrowserPage;
class FrameWindow;

// Gives a page the compatibility script (every frame), vemoHost (main
// frames) and the channel to the native side. Call before the first load.
void InstallBridge(BrowserPage* page);
// The compatibility script alone, for pages without a bridge.
void InstallCompatScript(QWebEnginePage* page);

// "if(window.__vemoResolve)window.__vemoResolve(ID,true|false,"DATA");"
std::string ResolveScript(int32_t call_id, bool ok, std::string_view data);
// A reply that runs ResolveScript in the page's main frame, but only while
// the frame still holds the document whose token is `doc` (vemoHost's
// window.__vemoDoc); otherwise the reply is dropped with a run-log line.
// A page being torn down, or gone, gets nothing and logs nothing.
Reply MakeBridgeReply(BrowserPage* page, int32_t call_id,
                      const std::string& doc);

// `script` wrapped so that it runs only in the document with token `doc`;
// the wrapped script's value is true when it ran, false when not.
std::string ForDocument(const std::string& doc, std::string_view script);
// `script` wrapped so that it runs only while the frame shows a document of
// url's origin and path; its value is true when it ran.
std::string ForAddress(const QUrl& url, std::string_view script);
// Writes the run-log line of a reply or script that found another document.
void LogNavigatedAway();

// Whether a page at this URL may use the bridge: the box's own pages (file
// URLs under ProgramDir/ui) and pages of the API base's origin.
bool IsTrustedBridgeUrl(const QUrl& url);

// One call from a page, past the sender check.
struct BridgeCall {
  FrameWindow* window = nullptr;  // the caller's window; may be null
  int32_t alt = 0;                // the caller's account (0: main)
  int32_t call_id = 0;
  std::string command;  // "$win", "$open", another "$" name or a command
  std::string data;     // as the page sent it
  Reply reply;          // answers the calling document only
};

// Where the calls go. The program installs one at start-up; without one,
// calls are dropped. The drag band's "$frame" is the bridge's own and never
// reaches it.
using BridgeHandler = std::function<void(BridgeCall call)>;
void SetBridgeHandler(BridgeHandler handler);

// Routes one call of `page`: "$frame" to the caption height, everything
// else to the handler.
void RouteBridgeCall(BrowserPage* page, int32_t call_id,
                     const std::string& command, const std::string& data,
                     const std::string& doc);

}  // namespace box
