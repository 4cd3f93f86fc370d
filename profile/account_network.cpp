// SPDX-License-Identifier: MIT
#include "profile/account_network.h"

#include <map>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "profile/session_cookie.h"

namespace box {

AccountCookieJar::AccountCookieJar(QWebEngineCookieStore* store,
                                   QObject* parent)
    : QNetworkCookieJar(parent), store_(store) {
  connect(store, &QWebEngineCookieStore::cookieAdded, this,
          [this](const QNetworkCookie& cookie) {
            heard_from_store_ = true;
            PutLocal(cookie);
          });
  connect(store, &QWebEngineCookieStore::cookieRemoved, this,
          [this](const QNetworkCookie& cookie) {
            heard_from_store_ = true;
            DropLocal(cookie);
          });
  store->loadAllCookies();
}

bool AccountCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies,
                                         const QUrl& url) {
  bool added = false;
  for (const QNetworkCookie& received : cookies) {
    QNetworkCookie cookie = received;
    cookie.normalize(url);
    if (!validateCookie(cookie, url)) continue;
    if (insertCookie(cookie)) added = true;
    // The store gets the cookie as the server sent it, so a cookie without
    // a Domain attribute stays host-only there too; an expired one deletes.
    // The session stays a session cookie, which ends with the run: the box
    // keeps it encrypted itself and sets it again at each start.
    QNetworkCookie stored = received;
    if (stored.name() == kSessionCookieName && !stored.isSessionCookie() &&
        stored.expirationDate() > QDateTime::currentDateTimeUtc())
      stored.setExpirationDate(QDateTime());
    if (store_) store_->setCookie(stored, url);
  }
  return added;
}

void AccountCookieJar::PutLocal(const QNetworkCookie& cookie) {
  insertCookie(cookie);
}

void AccountCookieJar::DropLocal(const QNetworkCookie& cookie) {
  deleteCookie(cookie);
}

namespace {

std::map<QWebEngineProfile*, AccountNetwork>& Networks() {
  static std::map<QWebEngineProfile*, AccountNetwork> networks;
  return networks;
}

void ReleaseNetwork(QWebEngineProfile* profile) {
  auto& networks = Networks();
  auto it = networks.find(profile);
  if (it == networks.end()) return;
  QNetworkAccessManager* manager = it->second.manager;
  networks.erase(it);
  // Aborting finishes each reply, so every pending completion still runs
  // once (as a failure) before the manager goes.
  for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
    if (reply->isRunning()) reply->abort();
  }
  manager->deleteLater();
}

}  // namespace

AccountNetwork NetworkFor(QWebEngineProfile* profile) {
  auto& networks = Networks();
  auto it = networks.find(profile);
  if (it != networks.end()) return it->second;

  AccountNetwork network;
  network.manager = new QNetworkAccessManager();
  network.jar = new AccountCookieJar(profile->cookieStore(), nullptr);
  // The manager takes the jar as its child.
  network.manager->setCookieJar(network.jar);
  network.manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  // Requests end when the transfer ends; there is no time-out of our own.
  network.manager->setTransferTimeout(0);
  QObject::connect(profile, &QObject::destroyed, network.manager,
                   [profile] { ReleaseNetwork(profile); });
  networks.emplace(profile, network);
  return network;
}

}  // namespace box
