// SPDX-License-Identifier: MIT
#include "browser/popups.h"

#include <functional>

#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser/address_band.h"
#include "browser/bridge.h"
#include "browser/browser_page.h"
#include "profile/url_origin.h"

namespace box {
namespace {

struct Popup {
  QPointer<QWebEngineView> view;
  QPointer<BrowserPage> opener;  // its popups close with it
};

QList<Popup>& Popups() {
  static QList<Popup> popups;
  return popups;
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

}  // namespace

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

int OpenPopupsOf(const BrowserPage* opener) {
  int count = 0;
  for (const Popup& popup : Popups()) {
    if (popup.view && popup.opener == opener) ++count;
  }
  return count;
}

void ClosePopupsOf(const BrowserPage* opener) {
  ClosePopupsWhere(
      [opener](const Popup& popup) { return popup.opener == opener; });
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
