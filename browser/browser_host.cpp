// SPDX-License-Identifier: MIT
#include "browser/browser_host.h"

#include <functional>

#include <QList>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "base/program_dir.h"
#include "base/run_log.h"
#include "base/text.h"
#include "base/url_text.h"
#include "browser/address_band.h"
#include "browser/bridge.h"
#include "browser/frame_window.h"
#include "browser/game_controls.h"
#include "browser/lobby_page.h"
#include "browser/window_registry.h"
#include "profile/account_profile.h"
#include "profile/flash_player.h"
#include "profile/url_origin.h"

namespace box {
namespace {

// Run-log lines a page may cause per window of time, and the window.
constexpr int kPageLinesPerWindow = 100;
constexpr size_t kConsoleChars = 2000;
// Origins of refused popups a page remembers (each is logged once).
constexpr qsizetype kRememberedRefusedOrigins = 32;
int64_t& ConsoleWindowSetting() {
  static int64_t ms = 60 * 1000;
  return ms;
}
int64_t ConsoleWindow() { return ConsoleWindowSetting(); }

// A sign-in or lobby page whose page process ends reloads itself, unless
// its process ended this recently before.
constexpr int64_t kRenderEndRepeatMs = 60 * 1000;

// The stopped notice's address (no file is there, and it is outside ui, so
// the bridge answers it nothing) and the one its reload link asks for.
QUrl StoppedNoticeUrl() {
  return QUrl::fromLocalFile(
      QString::fromStdString((ProgramDir() / "stopped.html").string()));
}
bool IsReloadLink(const QUrl& url) {
  return url.isLocalFile() && url.query() == QStringLiteral("reload") &&
         url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) ==
             StoppedNoticeUrl();
}

const char* TerminationName(QWebEnginePage::RenderProcessTerminationStatus s) {
  switch (s) {
    case QWebEnginePage::NormalTerminationStatus:
      return "normal";
    case QWebEnginePage::AbnormalTerminationStatus:
      return "abnormal";
    case QWebEnginePage::CrashedTerminationStatus:
      return "crashed";
    case QWebEnginePage::KilledTerminationStatus:
      return "killed";
  }
  return "unknown";
}

// The notice: the heading, the reason and one link styled as a button; it
// fits the smallest window (the sign-in window, 360x480).
QString StoppedNoticeHtml(const std::string& reason) {
  return QString::fromStdString(
      std::string("<!doctype html><html><head><meta charset=\"utf-8\">"
                  "<title>") +
      kStoppedHeading +
      "</title><style>"
      "html,body{margin:0;height:100%;overflow:hidden;background:#f4f5f7;"
      "font:14px sans-serif;color:#333}"
      "body{display:flex;align-items:center;justify-content:center}"
      "main{max-width:300px;padding:16px;text-align:center}"
      "h1{font-size:18px;margin:0 0 12px}p{margin:0 0 20px;color:#666}"
      ".code{white-space:nowrap}"
      "a{display:inline-block;padding:8px 24px;border-radius:4px;"
      "background:#2a7ae2;color:#fff;text-decoration:none}"
      "a:focus{outline:2px solid #174f99;outline-offset:2px}"
      "</style></head><body><main><h1>" +
      kStoppedHeading + "</h1><p id=\"reason\">" + reason +
      "</p><a id=\"reload\" href=\"stopped.html?reload\">重新加载</a>"
      "</main></body></html>");
}

// A page's address for the run log: one line, bounded, no user part, query
// values or fragment.
std::string LogUrl(const std::string& url) {
  return LogSafeText(RedactUrl(url), kConsoleChars);
}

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

// Pages that pages opened as windows of their own (window.open, target
// links). They get a plain top-level view and no bridge, and stay out of the
// registry's table.
struct Popup {
  QPointer<QWebEngineView> view;
  QPointer<BrowserPage> opener;  // its popups close with it
};

QList<Popup>& Popups() {
  static QList<Popup> popups;
  return popups;
}

// Popups of one page that are still open.
int OpenPopupsOf(const BrowserPage* opener) {
  int count = 0;
  for (const Popup& popup : Popups()) {
    if (popup.view && popup.opener == opener) ++count;
  }
  return count;
}

// Where its content comes from, then the page's own title, so that a popup
// cannot pass for a window of the box.
void ShowPopupOrigin(QWebEngineView* view) {
  QWebEnginePage* page = view->page();
  view->setWindowTitle(OriginTitle(UrlOrigin(page->url()), page->title()));
}

void ClosePopupsWhere(const std::function<bool(const Popup&)>& which) {
  // Closing hides the view at once; it is deleted from the event loop.
  for (const Popup& popup : Popups()) {
    if (popup.view && which(popup)) popup.view->close();
  }
  Popups().removeIf([](const Popup& popup) { return !popup.view; });
}

QWebEngineView* OpenPopup(QWebEngineProfile* profile, BrowserPage* opener) {
  auto* view = new QWebEngineView();
  view->setAttribute(Qt::WA_DeleteOnClose);
  auto* page = new QWebEnginePage(profile, view);
  InstallCompatScript(page);
  view->setPage(page);
  QObject::connect(page, &QWebEnginePage::windowCloseRequested, view,
                   &QWidget::close);
  QObject::connect(page, &QWebEnginePage::titleChanged, view,
                   [view] { ShowPopupOrigin(view); });
  QObject::connect(page, &QWebEnginePage::urlChanged, view,
                   [view] { ShowPopupOrigin(view); });
  view->resize(1024, 720);
  view->show();
  Popups().removeIf([](const Popup& popup) { return !popup.view; });
  Popups().append({view, opener});
  return view;
}

}  // namespace

void SetConsoleLogWindowForTest(int64_t ms) { ConsoleWindowSetting() = ms; }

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
  FlushDroppedPageLines();
  ClosePopupsWhere([this](const Popup& popup) { return popup.opener == this; });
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
  const int64_t now = clock_.elapsed();
  if (now - page_lines_start_ >= ConsoleWindow()) {
    FlushDroppedPageLines();
    page_lines_start_ = now;
    page_lines_ = 0;
  }
  if (page_lines_ >= kPageLinesPerWindow) {
    if (page_lines_dropped_++ == 0) {
      QTimer::singleShot(page_lines_start_ + ConsoleWindow() - now, this,
                         [this] {
                           FlushDroppedPageLines();
                           page_lines_start_ = clock_.elapsed();
                           page_lines_ = 0;
                         });
    }
    return;
  }
  ++page_lines_;
  LogLine(line);
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                           const QString& message, int line,
                                           const QString& source) {
  // Any frame of any site writes here: each message stays on its one line,
  // cut to a readable length.
  LogPageLine("[ui] " + LogSafeText(message.toStdString(), kConsoleChars) +
              "   @ " + LogUrl(source.toStdString()) + ":" + IntToString(line));
}

void BrowserPage::FlushDroppedPageLines() {
  if (page_lines_dropped_ == 0) return;
  LogLine("[ui] \u2026 " + std::to_string(page_lines_dropped_) +
          " messages dropped");
  page_lines_dropped_ = 0;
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

std::string StoppedReason(QWebEnginePage::RenderProcessTerminationStatus status,
                          int exit_code) {
  std::string reason;
  switch (status) {
    case QWebEnginePage::KilledTerminationStatus:
      reason = "页面进程被终止（可能是内存不足）";
      break;
    case QWebEnginePage::CrashedTerminationStatus:
      reason = "页面进程崩溃";
      break;
    case QWebEnginePage::AbnormalTerminationStatus:
      reason = "页面进程异常退出";
      break;
    case QWebEnginePage::NormalTerminationStatus:
      reason = "页面进程已退出";
      break;
  }
  // The exit code stays on one line with its label.
  return reason + "，<span class=\"code\">退出码 " + IntToString(exit_code) +
         "。</span>";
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
  if (window->closing) {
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
  const bool reloads_itself =
      window->key == "login" || window->key.starts_with("lobby");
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
  return window_ && window_->key.starts_with("web:") && !url.isEmpty() &&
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
      window_->key.starts_with("lobby") && IsTrustedBridgeUrl(info.url()))
    LobbyPageLoaded(this);
}

void AddBrowser(FrameWindow* window, const std::string& url) {
  if (window) CreateBrowserIn(window, window->alt_id, url);
}

void CreateBrowserIn(FrameWindow* window, int32_t alt, const std::string& url) {
  if (!window || !window->widget) return;
  FrameWidget* widget = window->widget;
  QWebEngineProfile* profile = AccountProfile(alt);

  auto* view = new QWebEngineView(widget);
  auto* page = new BrowserPage(profile, window, alt, view);
  InstallBridge(page);
  if (window->key.starts_with("game:")) EnableFlashPlayer(page);
  view->setPage(page);
  // Parked off-screen at the client size until it is attached and laid out.
  view->setGeometry(-32000, 0, widget->width(), widget->height());
  view->show();
  widget->WatchForDrag(view);
  page->load(QUrl(QString::fromStdString(url)));
  LogLine("[wnd] browser(alt" + IntToString(alt) + ") -> " + LogUrl(url));

  // The browser "exists" from the next turn of the event loop on.
  QMetaObject::invokeMethod(
      page,
      [page] {
        if (FrameWindow* w = page->window()) {
          WindowRegistry::Get().AttachBrowser(w, page->alt_id(), page);
          AttachGameControls(w, page);  // game windows only
          AttachAddressBand(w, page);   // web and game windows only
        }
      },
      Qt::QueuedConnection);
}

void ClosePopups() {
  for (const Popup& popup : Popups()) delete popup.view.data();
  Popups().clear();
}

void CloseAccountPopups(int32_t alt) {
  ClosePopupsWhere([alt](const Popup& popup) {
    return popup.opener && popup.opener->alt_id() == alt;
  });
}

}  // namespace box
