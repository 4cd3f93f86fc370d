// SPDX-License-Identifier: MIT
#include "profile/session_cookie.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "base/run_log.h"
#include "base/url_text.h"
#include "profile/account_network.h"
#include "state/site_config.h"

namespace box {

void SetSessionCookie(QWebEngineProfile* profile, const std::string& sid) {
  if (sid.empty()) return;
  const std::string url = ApiUrl("/");
  if (url.empty()) return;
  const QUrl origin(QString::fromStdString(url));

  // No domain: a host-only cookie for the API host.
  QNetworkCookie cookie(kSessionCookieName, QByteArray::fromStdString(sid));
  cookie.setPath("/");
  cookie.setHttpOnly(true);
  cookie.setSecure(false);
  // No expiry: a session cookie, which ends with the run; the box sets it
  // again from its protected store at each start.
  profile->cookieStore()->setCookie(cookie, origin);

  // The jar learns of the store's change only later; requests sent before
  // then must already see the new cookie.
  QNetworkCookie local = cookie;
  local.setDomain(origin.host());
  NetworkFor(profile).jar->PutLocal(local);

  LogLine("[cookie] set VAVAZO for " + RedactUrl(url));
}

void ClearSessionCookie(QWebEngineProfile* profile) {
  QWebEngineCookieStore* store = profile->cookieStore();
  const std::string url = ApiUrl("/");
  const QUrl origin(QString::fromStdString(url));
  QNetworkCookie cookie(kSessionCookieName);
  cookie.setPath("/");
  store->deleteCookie(cookie, origin);

  // Drop every VAVAZO the jar would send to the API, whatever its domain or
  // path, from the store (and so from disk) as well.
  AccountCookieJar* jar = NetworkFor(profile).jar;
  for (const QNetworkCookie& held : jar->cookiesForUrl(origin)) {
    if (held.name() != kSessionCookieName) continue;
    store->deleteCookie(held, origin);
    jar->DropLocal(held);
  }
}

}  // namespace box
