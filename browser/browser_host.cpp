// SPDX-License-Identifier: MIT
#include "browser/browser_host.h"

#include <QList>
#include <QWebEngineLoadingInfo>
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

namespace box {
namespace {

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
      LogLine("[shim] sub-frame " + info.requestUrl().toString().toStdString());
  }
};

// Pages that pages opened as windows of their own (window.open, target
// links). They get a plain top-level view and no bridge, and stay out of the
// registry's table.
QList<QPointer<QWebEngineView>>& Popups() {
  static QList<QPointer<QWebEngineView>> popups;
  return popups;
}

QWebEngineView* OpenPopup(QWebEngineProfile* profile) {
  auto* view = new QWebEngineView();
  view->setAttribute(Qt::WA_DeleteOnClose);
  auto* page = new QWebEnginePage(profile, view);
  InstallCompatScript(page);
  view->setPage(page);
  QObject::connect(page, &QWebEnginePage::windowCloseRequested, view,
                   &QWidget::close);
  QObject::connect(page, &QWebEnginePage::titleChanged, view,
                   &QWidget::setWindowTitle);
  view->resize(1024, 720);
  view->show();
  Popups().append(view);
  return view;
}

}  // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, FrameWindow* window,
                         int32_t alt_id, QWebEngineView* view)
    : QWebEnginePage(profile, view),
      id_(NextBrowserId()),
      window_(window),
      alt_id_(alt_id),
      view_(view) {
  setBackgroundColor(Qt::white);
  settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  settings()->setAttribute(QWebEngineSettings::WebGLEnabled, true);
  setUrlRequestInterceptor(new SubFrameWatcher(this));
  connect(this, &QWebEnginePage::loadingChanged, this,
          &BrowserPage::OnLoadingChanged);
  connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
    WindowRegistry::Get().OnBrowserCloseRequested(this);
  });
}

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
  runJavaScript(script);
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                           const QString& message, int line,
                                           const QString& source) {
  LogLine("[ui] " + message.toStdString() + "   @ " + source.toStdString() +
          ":" + IntToString(line));
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
  return OpenPopup(profile())->page();
}

void BrowserPage::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
  const std::string url = info.url().toString().toStdString();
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
        LogLine("[page] LOAD ERROR " + info.errorString().toStdString() + " " +
                url);
      }
      break;
    default:
      return;  // started, or stopped by a newer navigation
  }
  if (!loaded_once_) {
    loaded_once_ = true;
    const QStringList scripts = std::move(queued_scripts_);
    queued_scripts_.clear();
    for (const QString& script : scripts) runJavaScript(script);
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
  LogLine("[wnd] browser(alt" + IntToString(alt) + ") -> " + url);

  // The browser "exists" from the next turn of the event loop on.
  QMetaObject::invokeMethod(
      page,
      [page] {
        if (FrameWindow* w = page->window())
          WindowRegistry::Get().AttachBrowser(w, page->alt_id(), page);
      },
      Qt::QueuedConnection);
}

void ClosePopups() {
  for (const QPointer<QWebEngineView>& view : Popups()) delete view.data();
  Popups().clear();
}

}  // namespace box
