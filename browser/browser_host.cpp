// SPDX-License-Identifier: MIT
#include "browser/browser_host.h"

#include <QList>
#include <QTimer>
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
#include "browser/bridge.h"
#include "browser/frame_window.h"
#include "browser/game_controls.h"
#include "browser/window_registry.h"
#include "profile/flash_player.h"
#include "profile/request_context.h"

namespace box {
namespace {

// Console lines a page may write per window of time, and the window.
constexpr int kConsoleLinesPerWindow = 100;
constexpr size_t kConsoleChars = 2000;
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
      "a{display:inline-block;padding:8px 24px;border-radius:4px;"
      "background:#2a7ae2;color:#fff;text-decoration:none}"
      "a:focus{outline:2px solid #174f99;outline-offset:2px}"
      "</style></head><body><main><h1>" +
      kStoppedHeading + "</h1><p id=\"reason\">" + reason +
      "</p><a id=\"reload\" href=\"stopped.html?reload\">重新加载</a>"
      "</main></body></html>");
}

// A page's address for the run log: one line, bounded, no query values.
std::string LogUrl(const std::string& url) {
  return LogSafeText(RedactUrlQuery(url), kConsoleChars);
}

// Browser ids, process-wide, never reused within a run.
int32_t NextBrowserId() {
  static int32_t next = 0;
  return ++next;
}

// Sees the page's sub-frame navigations, which the engine reports nowhere
// else: each sub-frame document gets the compatibility script but no
// vemoHost. Called on the main thread.
class SubFrameWatcher : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
      LogLine("[shim] sub-frame " +
              LogUrl(info.requestUrl().toString().toStdString()));
  }
};

// Pages that pages opened as windows of their own (window.open, target
// links). They get a plain top-level view and no bridge, and stay out of the
// registry's table.
struct Popup {
  QPointer<QWebEngineView> view;
  QPointer<QWebEnginePage> opener;
};

QList<Popup>& Popups() {
  static QList<Popup> popups;
  return popups;
}

// Popups of one page that are still open.
int OpenPopupsOf(const QWebEnginePage* opener) {
  int count = 0;
  for (const Popup& popup : Popups()) {
    if (popup.view && popup.opener == opener) ++count;
  }
  return count;
}

// "scheme://host[:port]" of an address, for titles and the run log; never
// its path, query or user info.
QString OriginOf(const QUrl& url) {
  if (url.host().isEmpty()) return url.scheme() + ":";
  return url
      .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                QUrl::RemoveFragment)
      .toString();
}

// The page's own title followed by where its content comes from, so that a
// popup cannot pass for a window of the box.
void ShowPopupOrigin(QWebEngineView* view) {
  QWebEnginePage* page = view->page();
  const QString host = page->url().host();
  const QString where = host.isEmpty() ? OriginOf(page->url()) : host;
  view->setWindowTitle(page->title() + QStringLiteral(" \u2014 ") + where);
}

QWebEngineView* OpenPopup(QWebEngineProfile* profile, QWebEnginePage* opener) {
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
  connect(this, &QWebEnginePage::newWindowRequested, this,
          &BrowserPage::OnNewWindowRequested);
  connect(this, &QWebEnginePage::windowCloseRequested, this,
          [this] { WindowRegistry::Get().OnBrowserCloseRequested(this); });
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          &BrowserPage::OnRenderProcessTerminated);
}

BrowserPage::~BrowserPage() {
  alive_.reset();  // before the engine page's destructor runs the callbacks
  FlushDroppedConsoleLines();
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

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                           const QString& message, int line,
                                           const QString& source) {
  // Any frame of any site writes here: each message stays on its one line,
  // is cut to a readable length, and a page gets a budget of lines.
  const int64_t now = clock_.elapsed();
  if (now - console_window_start_ >= ConsoleWindow()) {
    FlushDroppedConsoleLines();
    console_window_start_ = now;
    console_lines_ = 0;
  }
  if (console_lines_ >= kConsoleLinesPerWindow) {
    if (console_dropped_++ == 0) {
      QTimer::singleShot(console_window_start_ + ConsoleWindow() - now, this,
                         [this] {
                           FlushDroppedConsoleLines();
                           console_window_start_ = clock_.elapsed();
                           console_lines_ = 0;
                         });
    }
    return;
  }
  ++console_lines_;
  LogLine("[ui] " + LogSafeText(message.toStdString(), kConsoleChars) +
          "   @ " + LogUrl(source.toStdString()) + ":" + IntToString(line));
}

void BrowserPage::FlushDroppedConsoleLines() {
  if (console_dropped_ == 0) return;
  LogLine("[ui] \u2026 " + std::to_string(console_dropped_) +
          " messages dropped");
  console_dropped_ = 0;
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
  const QString origin = OriginOf(target);
  if (!refused_popup_origins_.contains(origin)) {
    refused_popup_origins_.insert(origin);
    LogLine("[wnd] popup refused: " + origin.toStdString());
  }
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
  return reason + "，退出码 " + IntToString(exit_code) + "。";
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
  return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
}

void BrowserPage::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
  const std::string url = LogUrl(info.url().toString().toStdString());
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      // The engine does not tell the HTTP status of a successful load.
      LogLine("[page] load end 0 " + url);
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // An HTTP error answer is a page that loaded, with that status.
        LogLine("[page] load end " + IntToString(info.errorCode()) + " " + url);
      } else {
        LogLine("[page] LOAD ERROR " +
                LogSafeText(info.errorString().toStdString(), kConsoleChars) +
                " " + url);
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
}

void AddBrowser(FrameWindow* window, const std::string& url) {
  if (window) CreateBrowserIn(window, window->alt_id, url);
}

void CreateBrowserIn(FrameWindow* window, int32_t alt, const std::string& url) {
  if (!window || !window->widget) return;
  FrameWidget* widget = window->widget;
  QWebEngineProfile* profile = ProfileOf(AccountRequestContext(alt));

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
        }
      },
      Qt::QueuedConnection);
}

void ClosePopups() {
  for (const Popup& popup : Popups()) delete popup.view.data();
  Popups().clear();
}

}  // namespace box
