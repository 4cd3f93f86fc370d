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

#include "app/run_log.h"
#include "base/text.h"
#include "browser/bridge.h"
#include "browser/flash_player.h"
#include "browser/frame_window.h"
#include "browser/request_context.h"
#include "browser/window_registry.h"
#include "comforts/game_controls.h"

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
  console_clock_.start();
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
}

BrowserPage::~BrowserPage() { FlushDroppedConsoleLines(); }

void BrowserPage::RequestClose() {
  triggerAction(QWebEnginePage::RequestClose);
}

void BrowserPage::Release() {
  window_ = nullptr;
  if (view_) {
    view_->hide();
    view_->deleteLater();
  }
}

void BrowserPage::RunScript(const QString& script) {
  if (!loaded_once_) {
    queued_scripts_.append(script);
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
      [weak = QPointer<BrowserPage>(this)](const QVariant& ran) {
        if (weak && !ran.toBool()) LogNavigatedAway();
      });
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                           const QString& message, int line,
                                           const QString& source) {
  // Any frame of any site writes here: each message stays on its one line,
  // is cut to a readable length, and a page gets a budget of lines.
  const int64_t now = console_clock_.elapsed();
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
                           console_window_start_ = console_clock_.elapsed();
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
    default:
      return;  // started, or stopped by a newer navigation
  }
  if (!loaded_once_) {
    loaded_once_ = true;
    const QStringList scripts = std::move(queued_scripts_);
    queued_scripts_.clear();
    for (const QString& script : scripts) RunInOwnDocument(script);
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
