// SPDX-License-Identifier: MIT
#include "browser/bridge.h"

#include <filesystem>

#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "base/json_text.h"
#include "base/program_dir.h"
#include "base/run_log.h"
#include "base/text.h"
#include "browser/bridge_endpoint.h"
#include "browser/browser_page.h"
#include "browser/browser_resources.h"
#include "browser/window_registry.h"
#include "profile/url_origin.h"
#include "state/site_config.h"

namespace box {
namespace {

// One handler for the process, empty until SetBridgeHandler assigns it.
BridgeHandler& Handler() {
  static BridgeHandler handler;
  return handler;
}

const QString& CompatSource() {
  // Read from the resources once, on first use, and shared by every page.
  static const QString source = BrowserResource(":/browser/compat.js");
  return source;
}

// vemoHost together with the channel's client library, in one function
// scope so that the page's global object gets vemoHost and nothing else.
const QString& HostSource() {
  // Built once; the newlines keep a trailing line comment in one resource from swallowing the next
  // part.
  static const QString source =
      "(function(){\n" + BrowserResource(":/qtwebchannel/qwebchannel.js") +
      "\n" + BrowserResource(":/browser/host.js") + "\n})();";
  return source;
}

QWebEngineScript MakeScript(const QString& name, const QString& source,
                            bool sub_frames) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  // DocumentCreation runs the script before any page script, and MainWorld lets the page's own
  // scripts see what it defines, such as window.__vemoDoc.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(sub_frames);
  return script;
}

// Both paths are canonicalised first so that ".." steps cannot climb out of `folder`; then each
// folder element must match the path's, and the path must have at least one more element:
// /p/ui/a.html is under /p/ui, while /p/ui itself and /p/uix/a are not. Any error counts as not
// under.
bool IsUnder(const std::filesystem::path& path,
             const std::filesystem::path& folder) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto f = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // trailing separator of the folder
    if (pi == p.end() || *pi != *fi) return false;
  }
  return pi != p.end();
}

}  // namespace

void InstallCompatScript(QWebEnginePage* page) {
  // Runs in sub-frames too, unlike vemoHost.
  page->scripts().insert(MakeScript("vemo-compat", CompatSource(), true));
}

void InstallBridge(BrowserPage* page) {
  InstallCompatScript(page);
  page->scripts().insert(MakeScript("vemo-host", HostSource(), false));
  // Channel and endpoint are parented to the page, so they go with it; the endpoint is the only
  // object the page's scripts can reach through the channel.
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("vemoBridge"),
                          new BridgeEndpoint(page));
  page->setWebChannel(channel);
}

std::string ResolveScript(int32_t call_id, bool ok, std::string_view data) {
  // The existence check keeps a document without vemoHost from throwing; `data` goes in as a
  // quoted script string.
  return "if(window.__vemoResolve)window.__vemoResolve(" +
         IntToString(call_id) + "," + (ok ? "true" : "false") + "," +
         JsonQuoteForScript(data) + ");";
}

// The newline before "true" keeps a trailing line comment in `script` from swallowing it, and the
// if statement's completion value is what runJavaScript reports.
std::string ForDocument(const std::string& doc, std::string_view script) {
  // The token is read from a property the host script defines before any
  // page script runs; a strict comparison with a string literal gives a
  // foreign document nothing to hook.
  return "if(window.__vemoDoc===" + JsonQuoteForScript(doc) + "){" +
         std::string(script) + "\ntrue}else false";
}

std::string ForAddress(const QUrl& url, std::string_view script) {
  // location's members cannot be redefined by the page.
  const std::string origin =
      url.isLocalFile() ? std::string("file://")
                        : UrlOrigin(url, QUrl::FullyEncoded).toStdString();
  const std::string path = url.path(QUrl::FullyEncoded).toStdString();
  return "if(location.origin===" + JsonQuoteForScript(origin) +
         "&&location.pathname===" + JsonQuoteForScript(path) + "){" +
         std::string(script) + "\ntrue}else false";
}

void LogNavigatedAway() {
  LogLine("[wnd] reply for a page that navigated away dropped");
}

Reply MakeBridgeReply(BrowserPage* page, int32_t call_id,
                      const std::string& doc) {
  // Only a weak hold on the page's alive token is kept; the page's destructor resets that token,
  // so a reply arriving later finds it expired.
  std::weak_ptr<BrowserPage* const> alive = page->Alive();
  // call_id and doc are copied in, so the reply can run after the call's strings are gone.
  return [alive, call_id, doc](bool ok, const std::string& data) {
    const std::shared_ptr<BrowserPage* const> target = alive.lock();
    if (!target) return;  // the page is gone, or going
    const QString script = QString::fromStdString(
        ForDocument(doc, ResolveScript(call_id, ok, data)));
    (*target)->runJavaScript(script, [alive](const QVariant& ran) {
      // A page torn down meanwhile is no navigation.
      if (!alive.expired() && !ran.toBool()) LogNavigatedAway();
    });
  };
}

bool IsTrustedBridgeUrl(const QUrl& url) {
  // A local page must lie strictly inside ProgramDir()/ui; anything else must share the API base's
  // origin.
  if (url.isLocalFile()) {
    return IsUnder(std::filesystem::path(url.toLocalFile().toStdString()),
                   ProgramDir() / "ui");
  }
  return SameOrigin(url, QUrl(QString::fromStdString(g_site.api_base)));
}

void SetBridgeHandler(BridgeHandler handler) { Handler() = std::move(handler); }

void RouteBridgeCall(BrowserPage* page, int32_t call_id,
                     const std::string& command, const std::string& data,
                     const std::string& doc) {
  FrameWindow* window = page->window();
  // "$frame" is handled here whether or not a handler is installed; without a window it is
  // ignored.
  if (command == "$frame") {
    // The band's height, read as atoi would: 0 when it is no number.
    std::string_view height(data);
    if (window)
      WindowRegistry::Get().SetCaptionHeight(window,
                                             ScanInt(height).value_or(0));
    return;
  }
  const BridgeHandler& handler = Handler();
  // With no handler the call is dropped and its reply is never made.
  if (!handler) return;
  handler({window, page->alt_id(), call_id, command, data,
           MakeBridgeReply(page, call_id, doc)});
}

}  // namespace box
