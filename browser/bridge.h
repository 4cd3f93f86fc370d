// SPDX-License-Identifier: MIT
// The script bridge: vemoHost in the pages' main frames, the compatibility
// script in every frame, and the native end that checks and routes calls.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "browser/bridge_reply.h"

class QUrl;
class QWebEnginePage;

namespace box {

class BrowserPage;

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
BridgeReply MakeBridgeReply(QWebEnginePage* page, int32_t call_id,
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

// One call from a page, after the sender check: "$win", "$frame", "$open"
// go to the window commands, the drag band and the openers; other "$" names
// are ignored; everything else goes to the command dispatcher.
void RouteBridgeCall(BrowserPage* page, int32_t call_id,
                     const std::string& command, const std::string& data,
                     const std::string& doc);

// Decimal value of the leading digits after optional blanks and a sign, as
// atoi reads them; 0 without digits; limited to the int32 range.
int32_t LeadingInt(std::string_view text);

// Sees each routed call (route: "call", "$win", "$frame", "$open"; a and b:
// command and data, window text, frame text and number, kind and params).
// For tests; pass nullptr to stop.
using BridgeTap =
    std::function<void(const std::string& route, int32_t call_id,
                       const std::string& a, const std::string& b)>;
void SetBridgeTapForTest(BridgeTap tap);

}  // namespace box
