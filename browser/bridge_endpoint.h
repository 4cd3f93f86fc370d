// SPDX-License-Identifier: MIT
// The object that a page's vemoHost talks to over the page's QWebChannel.
// One per page, owned by it; the channel of a page carries only that page's
// calls, so the page is the caller. Main thread only.
#pragma once

#include <QObject>
#include <QString>

namespace box {

class BrowserPage;

class BridgeEndpoint : public QObject {
  Q_OBJECT

 public:
  explicit BridgeEndpoint(BrowserPage* page);

  // vemoHost's calls, converted on the page side: (id, command, data) and
  // the calling document's token, which its reply must find again.
  Q_INVOKABLE void call(int id, const QString& command, const QString& data,
                        const QString& doc);

 private:
  BrowserPage* page_;
  QString last_refused_;  // origin of the last refused call, logged once
};

}  // namespace box
