// SPDX-License-Identifier: MIT
#include "browser/browser_page.h"

#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include "base/run_log.h"
#include "base/text.h"
#include "browser/address_band.h"
#include "browser/bridge.h"
#include "browser/frame_window.h"
#include "browser/lobby_page.h"
#include "browser/popups.h"
#include "browser/stopped_notice.h"
#include "browser/window_registry.h"
#include "profile/url_origin.h"

namespace box {
namespace {

// Origins of refused popups a page remembers (each is logged once).
constexpr qsizetype kRememberedRefusedOrigins = 32;

// A sign-in or lobby page whose page process ends reloads itself, unless
// its process ended this recently before.
constexpr int64_t kRenderEndRepeatMs = 60 * 1000;

// Browser ids, process-wide, never reused within a run.
int32_t NextBrowserId() {
  static int32_t next = 0;
  return ++next;
}

// Sees the page's sub-frame navigations, which the engine reports nowhere
// else: each sub-frame document gets the compatibility script but no
// vemoHost. Called on the main thread; owned by the page.
class SubFrameWatcher : public QWebEngineUrlRequestInterceptor {
 public:
  explicit SubFrameWatcher(BrowserPage* page)
      : QWebEngineUrlRequestInterceptor(page), page_(page) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
      page_->LogPageLine("[shim] sub-frame " +
                         LogUrl(info.requestUrl().toString().toStdString()));
  }

 private:
  BrowserPage* const page_;
};

}  // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, FrameWindow* window,
                         int32_t alt_id, QWebEngineView* view)
    : QWebEnginePage(profile, view),
      id_(NextBrowserId()),
      window_(window),
      alt_id_(alt_id),
      view_(view) {
  clock_.start();
  setBackgroundColor(Qt::white);
  settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  settings()->setAttribute(QWebEngineSettings::WebGLEnabled, true);
  setUrlRequestInterceptor(new SubFrameWatcher(this));
  connect(this, &QWebEnginePage::loadingChanged, this,
          &BrowserPage::OnLoadingChanged);
  connect(this, &QWebEnginePage::urlChanged, this, &BrowserPage::OnUrlChanged);
  connect(this, &QWebEnginePage::newWindowRequested, this,
          &BrowserPage::OnNewWindowRequested);
  connect(this, &QWebEnginePage::windowCloseRequested, this,
          [this] { WindowRegistry::Get().OnBrowserCloseRequested(this); });
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          &BrowserPage::OnRenderProcessTerminated);
}

BrowserPage::~BrowserPage() {
  alive_.reset();  // before the engine page's destructor runs the callbacks
  page_lines_.Flush();
  ClosePopupsOf(this);
}

void BrowserPage::RequestClose() {
  // A hibernated page has no document whose unload handlers could run.
  if (hibernated_ || lifecycleState() != LifecycleState::Active) {
    QMetaObject::invokeMethod(
        this, [this] { WindowRegistry::Get().OnBrowserCloseRequested(this); },
        Qt::QueuedConnection);
    return;
  }
  triggerAction(QWebEnginePage::RequestClose);
}

void BrowserPage::SetShownInTab(bool shown) {
  if (shown) {
    hidden_since_ = -1;
  } else if (hidden_since_ < 0) {
    hidden_since_ = clock_.elapsed();
  }
}

int64_t BrowserPage::HiddenForMs() const {
  return hidden_since_ < 0 ? -1 : clock_.elapsed() - hidden_since_;
}

void BrowserPage::Hibernate() {
  if (hibernated_ || !view_) return;
  hibernated_ = true;
  view_->hide();  // the engine freezes no page that is on screen
  setLifecycleState(LifecycleState::Frozen);
  // Frozen first, so that the page's freeze handlers run, then discarded.
  QTimer::singleShot(0, this, [this] {
    if (hibernated_ && lifecycleState() == LifecycleState::Frozen)
      setLifecycleState(LifecycleState::Discarded);
  });
}

void BrowserPage::Wake() {
  if (!hibernated_) return;
  hibernated_ = false;
  // A discarded page loads again: the scripts wait for that load.
  const bool reloads = lifecycleState() == LifecycleState::Discarded;
  if (reloads) loaded_once_ = false;
  setLifecycleState(LifecycleState::Active);
  if (view_) view_->show();
  if (!reloads && loaded_once_) RunQueuedScripts();
}

void BrowserPage::RunQueuedScripts() {
  const QStringList scripts = std::move(queued_scripts_);
  queued_scripts_.clear();
  for (const QString& script : scripts) RunInOwnDocument(script);
}

void BrowserPage::Release() {
  window_ = nullptr;
  if (view_) {
    view_->hide();
    view_->deleteLater();
  }
}

void BrowserPage::RunScript(const QString& script) {
  if (!loaded_once_ || hibernated_) {
    // A sleeping tab may be sent the same refresh many times.
    if (!queued_scripts_.contains(script)) queued_scripts_.append(script);
    return;
  }
  RunInOwnDocument(script);
}

void BrowserPage::RunInOwnDocument(const QString& script) {
  // Scripts for the box's pages carry the account's data; a page that has
  // gone to another site since gets none of it.
  const QUrl address = url();
  if (!IsTrustedBridgeUrl(address)) {
    LogNavigatedAway();
    return;
  }
  runJavaScript(
      QString::fromStdString(ForAddress(address, script.toStdString())),
      [alive = Alive()](const QVariant& ran) {
        if (!alive.expired() && !ran.toBool()) LogNavigatedAway();
      });
}

void BrowserPage::LogPageLine(const std::string& line) {
  page_lines_.Write(line);
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                           const QString& message, int line,
                                           const QString& source) {
  // Any frame of any site writes here: each message stays on its one line,
  // cut to a readable length.
  LogPageLine("[ui] " + LogSafeText(message.toStdString(), kConsoleChars) +
              "   @ " + LogUrl(source.toStdString()) + ":" + IntToString(line));
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
  return nullptr;  // every new window goes through OnNewWindowRequested
}

void BrowserPage::OnNewWindowRequested(QWebEngineNewWindowRequest& request) {
  const QUrl target = request.requestedUrl();
  const QString scheme = target.scheme();
  // Only the player opens windows: a page may not, on its own, and only to
  // web addresses, and only a few at once.
  if (request.isUserInitiated() && (scheme == "http" || scheme == "https") &&
      OpenPopupsOf(this) < kMaxPopupsPerPage) {
    request.openIn(OpenPopup(profile(), this)->page());
    return;
  }
  // Marked handled so that the engine does not fall back to createWindow.
  const QString origin = UrlOrigin(target);
  if (refused_popup_origins_.contains(origin)) return;
  // A page may try any number of origins: the set is bounded, the lines
  // are within the page's budget.
  if (refused_popup_origins_.size() >= kRememberedRefusedOrigins)
    refused_popup_origins_.clear();
  refused_popup_origins_.insert(origin);
  LogPageLine("[wnd] popup refused: " + origin.toStdString());
}

void BrowserPage::OnRenderProcessTerminated(
    RenderProcessTerminationStatus status, int exit_code) {
  const QUrl address = url().isEmpty() ? requestedUrl() : url();
  LogLine(std::string("[page] render process ended ") +
          TerminationName(status) + " " + IntToString(exit_code) + " " +
          LogUrl(address.toString().toStdString()));
  FrameWindow* window = window_;
  if (!window) return;      // closing already
  if (hibernated_) return;  // discarded on purpose; it loads when shown
  if (window->closing()) {
    // The close waited for this page's unload handlers, which are gone.
    WindowRegistry::Get().OnBrowserCloseRequested(this);
    return;
  }
  if (stopped_url_.isValid()) {  // the notice's own process: show it again
    ShowStoppedNotice(status, exit_code);
    return;
  }
  const int64_t now = clock_.elapsed();
  const bool recent =
      last_render_end_ >= 0 && now - last_render_end_ < kRenderEndRepeatMs;
  last_render_end_ = now;
  const bool reloads_itself = window->traits().reloads_itself;
  stopped_url_ = address;
  if (reloads_itself && !recent && address.isValid()) {
    stopped_url_ = QUrl();
    QTimer::singleShot(0, this, [this, address] { load(address); });
    return;
  }
  ShowStoppedNotice(status, exit_code);
}

void BrowserPage::ShowStoppedNotice(RenderProcessTerminationStatus status,
                                    int exit_code) {
  setHtml(StoppedNoticeHtml(StoppedReason(status, exit_code)),
          StoppedNoticeUrl());
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                          bool is_main_frame) {
  if (is_main_frame && stopped_url_.isValid() && IsReloadLink(url)) {
    const QUrl target = stopped_url_;
    stopped_url_ = QUrl();
    QTimer::singleShot(0, this, [this, target] { load(target); });
    return false;
  }
  // What the box itself loads is typed.
  if (is_main_frame && type != NavigationTypeTyped && LeavesTheWeb(url)) {
    LogPageLine("[wnd] navigation refused: " + UrlOrigin(url).toStdString());
    return false;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
}

bool BrowserPage::LeavesTheWeb(const QUrl& url) const {
  // A web window shows the platform's web pages: a page in it goes only to
  // other web pages.
  const QString scheme = url.scheme();
  return window_ && window_->traits().web_only && !url.isEmpty() &&
         scheme != QStringLiteral("http") && scheme != QStringLiteral("https");
}

void BrowserPage::OnUrlChanged(const QUrl& address) {
  // about:blank is never asked about (the engine makes it without a
  // request): it is sent back where it came from once it shows. Only a page
  // goes there; the box's own notice is a file address.
  if (address.scheme() != QStringLiteral("about") || !LeavesTheWeb(address))
    return;
  LogPageLine("[wnd] navigation refused: " + UrlOrigin(address).toStdString());
  // Once the engine has settled the navigation it is reporting, the page
  // before it is loaded again (a step back in history begun here is lost).
  QTimer::singleShot(0, this, [this] {
    if (url().scheme() != QStringLiteral("about")) return;
    if (history()->canGoBack()) {
      load(history()->backItem().url());
    } else {
      setHtml(QString());  // nothing to go back to: an empty page
    }
  });
}

void BrowserPage::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
  const std::string url = LogUrl(info.url().toString().toStdString());
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      // The engine does not tell the HTTP status of a successful load.
      LogPageLine("[page] load end 0 " + url);
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // An HTTP error answer is a page that loaded, with that status.
        LogPageLine("[page] load end " + IntToString(info.errorCode()) + " " +
                    url);
      } else {
        LogPageLine(
            "[page] LOAD ERROR " +
            LogSafeText(info.errorString().toStdString(), kConsoleChars) + " " +
            url);
      }
      break;
    case QWebEngineLoadingInfo::LoadStartedStatus:
      // Another address asked for (by the box) replaces the notice.
      if (stopped_url_.isValid() && info.url() != StoppedNoticeUrl() &&
          info.url().scheme() != QStringLiteral("data"))
        stopped_url_ = QUrl();
      return;
    default:
      return;  // stopped by a newer navigation
  }
  if (!loaded_once_ && !hibernated_) {
    loaded_once_ = true;
    RunQueuedScripts();
  }
  if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && window_ &&
      window_->traits().lobby_pages && IsTrustedBridgeUrl(info.url()))
    LobbyPageLoaded(this);
}

}  // namespace box
