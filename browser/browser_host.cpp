// SPDX-License-Identifier: MIT
#include "browser/browser_host.h"

#include <QUrl>
#include <QWebEngineView>

#include "base/run_log.h"
#include "base/text.h"
#include "browser/address_band.h"
#include "browser/bridge.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/game_controls.h"
#include "browser/game_pace.h"
#include "browser/page_log.h"
#include "browser/window_registry.h"
#include "profile/account_profile.h"
#include "profile/flash_player.h"

namespace box {

void AddBrowser(FrameWindow* window, const std::string& url) {
  if (window) CreateBrowserIn(window, window->alt_id(), url);
}

void CreateBrowserIn(FrameWindow* window, int32_t alt, const std::string& url) {
  if (!window || !window->widget()) return;
  FrameWidget* widget = window->widget();
  QWebEngineProfile* profile = AccountProfile(alt);

  auto* view = new QWebEngineView(widget);
  auto* page = new BrowserPage(profile, window, alt, view);
  InstallBridge(page);
  if (window->traits().plays_flash) {
    EnableFlashPlayer(page);
    InstallGamePace(page, GameIdOf(window));  // game windows only
  }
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
          WatchGamePace(w, page);       // game windows only
          AttachAddressBand(w, page);   // web and game windows only
        }
      },
      Qt::QueuedConnection);
}

}  // namespace box
