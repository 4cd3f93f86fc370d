// SPDX-License-Identifier: MIT
// The embedded browsers: one QWebEngineView with its own page per browser,
// a child of its frame window, in the profile of the account it serves.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineNewWindowRequest;
class QWebEngineProfile;

namespace box {

struct FrameWindow;

// Windows a page may have open at once that it opened itself (window.open,
// target links); each needs the player's click, and an http(s) address.
inline constexpr int kMaxPopupsPerPage = 4;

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
  ~BrowserPage() override;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                const QString& message, int line,
                                const QString& source) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  void OnLoadingChanged(const QWebEngineLoadingInfo& info);
  void OnNewWindowRequested(QWebEngineNewWindowRequest& request);
  void FlushDroppedConsoleLines();
  void RunInOwnDocument(const QString& script);

  const int32_t id_;
  FrameWindow* window_;
  const int32_t alt_id_;
  QPointer<QWebEngineView> view_;
  bool loaded_once_ = false;
  QStringList queued_scripts_;
  QSet<QString> refused_popup_origins_;  // each logged once
  // Console lines: those written in the current window and those dropped.
  QElapsedTimer console_clock_;
  int64_t console_window_start_ = 0;
  int console_lines_ = 0;
  int console_dropped_ = 0;
};

// Shortens the window of the console-line budget (normally a minute).
void SetConsoleLogWindowForTest(int64_t ms);

// A browser for the window's own alt; nothing for a null window.
void AddBrowser(FrameWindow* window, const std::string& url);
// Creates a browser for `alt` in the window and starts loading url. It is
// attached to the window (AttachBrowser) from the event loop, as soon as it
// exists. Nothing for a null window or one without a native window.
void CreateBrowserIn(FrameWindow* window, int32_t alt, const std::string& url);

// Closes the pages opened by pages as windows of their own; at shutdown.
void ClosePopups();

}  // namespace box
