// SPDX-License-Identifier: MIT
#include "profile/url_origin.h"

namespace box {
namespace {

// Only http and https have defaults here; -1 lets QUrl::port return -1 for any other scheme that
// names no port.
int DefaultPort(const QString& scheme) {
  if (scheme.compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0)
    return 80;
  if (scheme.compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0)
    return 443;
  return -1;
}

}  // namespace

QString UrlOrigin(const QUrl& url, QUrl::ComponentFormattingOptions format) {
  if (url.host().isEmpty()) return url.scheme() + QStringLiteral(":");
  return url
      .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                QUrl::RemoveFragment)
      .toString(format);
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
  return a.isValid() && b.isValid() && !a.host().isEmpty() &&
         a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(DefaultPort(a.scheme())) == b.port(DefaultPort(b.scheme()));
}

}  // namespace box
