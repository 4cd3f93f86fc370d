// SPDX-License-Identifier: MIT
#include "browser/bridge_endpoint.h"

#include <QUrl>

#include "base/run_log.h"
#include "browser/bridge.h"
#include "browser/browser_page.h"
#include "profile/url_origin.h"

namespace box {
namespace {

// Where a refused call came from, for the run log: the origin, or for an
// address without a host (a local page) the address itself.
std::string OriginText(const QUrl& url) {
  if (url.isLocalFile() || url.host().isEmpty())
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString()
        .toStdString();
  return UrlOrigin(url).toStdString();
}

}  // namespace

BridgeEndpoint::BridgeEndpoint(BrowserPage* page)
    : QObject(page), page_(page) {}

void BridgeEndpoint::call(int id, const QString& command, const QString& data,
                          const QString& doc) {
  const QUrl url = page_->url();
  if (!IsTrustedBridgeUrl(url)) {
    // Logged once per origin, so that a page cannot flood the run log.
    const std::string origin = OriginText(url);
    if (last_refused_ != QString::fromStdString(origin)) {
      last_refused_ = QString::fromStdString(origin);
      LogLine("[wnd] bridge call from untrusted origin dropped: " + origin);
    }
    return;
  }
  RouteBridgeCall(page_, id, command.toStdString(), data.toStdString(),
                  doc.toStdString());
}

}  // namespace box
