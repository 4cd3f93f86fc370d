// SPDX-License-Identifier: MIT
// Each account's HTTP machinery for API requests: a network access manager
// and a cookie jar kept in step with the account's browser profile, so API
// requests and pages share cookies in both directions. Main thread only.
#pragma once

#include <QList>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QWebEngineCookieStore;
class QWebEngineProfile;

namespace box {

// A jar that mirrors one profile's cookie store: the store's additions and
// removals are copied in, and cookies that API replies set are handed to
// the store as well as kept here.
class AccountCookieJar : public QNetworkCookieJar {
  Q_OBJECT

 public:
  AccountCookieJar(QWebEngineCookieStore* store, QObject* parent);

  // Set-Cookie of an API reply: kept here and handed to the store.
  bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies,
                         const QUrl& url) override;

  // Local changes that do not go to the store (the caller tells the store
  // itself): put or drop a cookie with the identity of `cookie`.
  void PutLocal(const QNetworkCookie& cookie);
  void DropLocal(const QNetworkCookie& cookie);

  // Whether the store has told of a cookie yet. A store that has not holds
  // none in the engine: what it is asked to do waits, in order, until the
  // profile's first page starts its network side.
  bool heard_from_store() const { return heard_from_store_; }

 private:
  QPointer<QWebEngineCookieStore> store_;
  bool heard_from_store_ = false;
};

struct AccountNetwork {
  QNetworkAccessManager* manager = nullptr;
  AccountCookieJar* jar = nullptr;
};

// The network of the account whose profile this is (not nullptr), created
// on first use. When the profile goes away, its requests
// still running are aborted (their completions report the failure) and the
// network is released.
AccountNetwork NetworkFor(QWebEngineProfile* profile);

}  // namespace box
