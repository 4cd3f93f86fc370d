// SPDX-License-Identifier: MIT
// The embedded browsers: one QWebEngineView with its own page per browser,
// a child of its frame window, in the profile of the account it serves.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <QPointer>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

namespace box {

struct FrameWindow;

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
  void RunScript(const QString& script);

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                const QString& message, int line,
                                const QString& source) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  void OnLoadingChanged(const QWebEngineLoadingInfo& info);

  const int32_t id_;
  FrameWindow* window_;
  const int32_t alt_id_;
  QPointer<QWebEngineView> view_;
  bool loaded_once_ = false;
  QStringList queued_scripts_;
};

// A browser for the window's own alt; nothing for a null window.
void AddBrowser(FrameWindow* window, const std::string& url);
// Creates a browser for `alt` in the window and starts loading url. It is
// attached to the window (AttachBrowser) from the event loop, as soon as it
// exists. Nothing for a null window or one without a native window.
void CreateBrowserIn(FrameWindow* window, int32_t alt, const std::string& url);

// Closes the pages opened by pages as windows of their own; at shutdown.
void ClosePopups();

}  // namespace box
