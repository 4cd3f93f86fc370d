// SPDX-License-Identifier: MIT
#include "profile/session_cookie.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "base/run_log.h"
#include "base/url_text.h"
#include "profile/account_network.h"
#include "profile/request_context.h"
#include "state/site_config.h"

namespace box {

namespace {

QWebEngineCookieStore* StoreOf(QWebEngineProfile* context) {
  QWebEngineProfile* profile = ProfileOf(context);
  return profile != nullptr ? profile->cookieStore() : nullptr;
}

}  // namespace

void SetSessionCookie(QWebEngineProfile* context, const std::string& sid) {
  QWebEngineCookieStore* store = StoreOf(context);
  if (store == nullptr || sid.empty()) return;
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
  store->setCookie(cookie, origin);

  // The jar learns of the store's change only later; requests sent before
  // then must already see the new cookie.
  QNetworkCookie local = cookie;
  local.setDomain(origin.host());
  NetworkFor(context).jar->PutLocal(local);

  LogLine("[cookie] set VAVAZO for " + RedactUrl(url));
}

void ClearSessionCookie(QWebEngineProfile* context) {
  QWebEngineCookieStore* store = StoreOf(context);
  if (store == nullptr) return;
  const std::string url = ApiUrl("/");
  const QUrl origin(QString::fromStdString(url));
  QNetworkCookie cookie(kSessionCookieName);
  cookie.setPath("/");
  store->deleteCookie(cookie, origin);

  // Drop every VAVAZO the jar would send to the API, whatever its domain or
  // path, from the store (and so from disk) as well.
  AccountCookieJar* jar = NetworkFor(context).jar;
  for (const QNetworkCookie& held : jar->cookiesForUrl(origin)) {
    if (held.name() != kSessionCookieName) continue;
    store->deleteCookie(held, origin);
    jar->DropLocal(held);
  }
}

}  // namespace box
