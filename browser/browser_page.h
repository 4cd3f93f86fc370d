// SPDX-License-Identifier: MIT
// One embedded browser: a QWebEngineView with its own page, a child of its
// frame window, in the profile of the account it serves. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser/page_log.h"

class QWebEngineNewWindowRequest;
class QWebEngineProfile;

namespace box {

class FrameWindow;

// One browser. Reports its life to the WindowRegistry; owned by its view,
// which is owned by the frame window's widget.
class BrowserPage : public QWebEnginePage {
  Q_OBJECT

 public:
  BrowserPage(QWebEngineProfile* profile, FrameWindow* window, int32_t alt_id,
              QWebEngineView* view);

  int32_t id() const { return id_; }
  // The hosting window; null once the browser is closing or its window gone.
  FrameWindow* window() const { return window_; }
  int32_t alt_id() const { return alt_id_; }
  QWebEngineView* view() const { return view_; }

  void ClearWindow() { window_ = nullptr; }
  // Asks the page to close: its unload handlers run, then it reports back.
  void RequestClose();
  // Detaches from the window and deletes the view (and so this page) soon.
  void Release();
  // Runs script in the main frame; before the first load has ended it waits
  // for it, so that scripts meant for the page do not land in a blank one.
  // It runs only in a page that may use the bridge, and only while that
  // page's address is still the one seen when the script was sent.
  void RunScript(const QString& script);
  // Whether the page shows the notice of a page process that ended, waiting
  // for the player's "重新加载".
  bool ShowsStoppedNotice() const { return stopped_url_.isValid(); }

  // Tabs: whether the page is the one its tabbed window shows; and for how
  // long it has been hidden (-1 while shown or never laid out).
  void SetShownInTab(bool shown);
  int64_t HiddenForMs() const;
  // Hibernation: the view is hidden, the page frozen and then discarded by
  // the engine; Wake makes it active again, which loads it anew. Scripts
  // sent meanwhile wait for that load.
  bool hibernated() const { return hibernated_; }
  void Hibernate();
  void Wake();
  // Writes a run-log line that the page's content caused (console lines,
  // sub-frame loads, refused popups and navigations, its loads). All of them
  // share one budget per page; past it they are counted, not written.
  void LogPageLine(const std::string& line);
  // What script callbacks hold instead of the page: it expires when this
  // page's own destructor begins. The engine page's destructor runs after
  // it and still calls the callbacks it has pending (with no result).
  std::weak_ptr<BrowserPage* const> Alive() const { return alive_; }
  // Closes the windows this page opened (popups); its own close does too.
  ~BrowserPage() override;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                const QString& message, int line,
                                const QString& source) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type,
                               bool is_main_frame) override;

 private:
  void OnLoadingChanged(const QWebEngineLoadingInfo& info);
  // Whether a top-level navigation to url is refused: from a web window to
  // anything but an http(s) address.
  bool LeavesTheWeb(const QUrl& url) const;
  void OnUrlChanged(const QUrl& address);
  void OnNewWindowRequested(QWebEngineNewWindowRequest& request);
  void RunInOwnDocument(const QString& script);
  void RunQueuedScripts();
  void OnRenderProcessTerminated(RenderProcessTerminationStatus status,
                                 int exit_code);
  void ShowStoppedNotice(RenderProcessTerminationStatus status, int exit_code);

  const int32_t id_;
  FrameWindow* window_;
  const int32_t alt_id_;
  QPointer<QWebEngineView> view_;
  bool loaded_once_ = false;
  QStringList queued_scripts_;
  QSet<QString> refused_popup_origins_;  // each logged once; a bounded set
  PageLineBudget page_lines_{this};
  QElapsedTimer clock_;  // since the page was made
  // The page process's end: when it last ended (-1: never), and the address
  // the stopped notice reloads while it is shown.
  int64_t last_render_end_ = -1;
  QUrl stopped_url_;
  int64_t hidden_since_ = -1;
  bool hibernated_ = false;
  std::shared_ptr<BrowserPage* const> alive_ =
      std::make_shared<BrowserPage* const>(this);
};

}  // namespace box
