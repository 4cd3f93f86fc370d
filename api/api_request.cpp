// SPDX-License-Identifier: MIT
#include "api/api_request.h"

#include <utility>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "api/network_error.h"
#include "base/run_log.h"
#include "base/text.h"
#include "base/url_text.h"
#include "profile/account_network.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "profile/url_origin.h"
#include "profile/user_agent.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {

namespace {

// The session id that requests in this profile carry.
std::string SessionIdFor(QWebEngineProfile* profile) {
  const int32_t alt = AccountOfProfile(profile);
  if (alt == 0) return g_prefs.session_id;
  if (alt < 0) return {};
  const AltAccount* account = FindAlt(alt);
  return account != nullptr ? account->sid : std::string();
}

// "VAVAZO=<sid>" when the account has a session, followed by the other
// cookies the account's profile holds for the URL. The stored session id
// stands for the session, so a VAVAZO cookie from the jar is left out then.
QByteArray CookieHeader(const std::string& sid, const AccountCookieJar& jar,
                        const QUrl& url) {
  QByteArray header;
  if (!sid.empty()) {
    header =
        QByteArray(kSessionCookieName) + "=" + QByteArray::fromStdString(sid);
  }
  for (const QNetworkCookie& cookie : jar.cookiesForUrl(url)) {
    if (!sid.empty() && cookie.name() == kSessionCookieName) continue;
    if (!header.isEmpty()) header += "; ";
    header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
  }
  return header;
}

// Requests sent whose completion has not run yet.
int& Unanswered() {
  static int count = 0;
  return count;
}

// One request in flight: owns the callback and the body received so far.
struct PendingRequest {
  ApiCallback done;
  std::string body;
  bool too_large = false;
  bool finished = false;
  bool redirect_refused = false;
  bool timed_out = false;
  QTimer* timer = nullptr;     // connect, then silence; owned by the reply
  QTimer* deadline = nullptr;  // the whole request; owned by the reply
};

// What a reply holds before the network side waits for it to be read.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Error number of a request that ran out of time (the engine's "timed out").
constexpr int kTimedOutError = -7;

ApiTimeouts& Timeouts() {
  static ApiTimeouts timeouts;
  return timeouts;
}

// Error number of a redirect that would leave the API origin (the engine's
// "unsafe redirect").
constexpr int kRedirectRefusedError = -311;

// The session and request bodies go to this origin only.
bool IsApiOrigin(const QUrl& url) {
  return SameOrigin(url, QUrl(QString::fromStdString(ApiUrl(""))));
}

int StatusOf(QNetworkReply* reply) {
  const QVariant status =
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? status.toInt() : 0;
}

void Complete(QNetworkReply* reply, PendingRequest* pending) {
  if (pending->finished) return;
  pending->finished = true;
  pending->timer->stop();
  pending->deadline->stop();
  // An aborted reply is closed and holds nothing more.
  if (!pending->too_large && reply->isOpen()) {
    const QByteArray rest = reply->readAll();
    if (pending->body.size() + static_cast<size_t>(rest.size()) >
        kMaxApiBodyBytes) {
      pending->too_large = true;
      std::string().swap(pending->body);
    } else {
      pending->body.append(rest.constData(), static_cast<size_t>(rest.size()));
    }
  }
  if (pending->redirect_refused) pending->body.clear();
  const int status =
      pending->redirect_refused || pending->timed_out ? 0 : StatusOf(reply);
  const QNetworkReply::NetworkError error = reply->error();
  const int err = pending->timed_out          ? kTimedOutError
                  : pending->redirect_refused ? kRedirectRefusedError
                  : pending->too_large        ? kBodyTooLargeError
                                       : NetworkErrorNumber(error, status != 0);
  // A body past the limit was not taken: the reply stands as its status
  // says, with an empty body (a malformed reply to every completion).
  const bool transfer_ok = pending->too_large || err == 0;
  const bool ok = !pending->redirect_refused && !pending->timed_out &&
                  transfer_ok && status >= 200 && status <= 399;
  if (!ok || pending->too_large) {
    LogLine("[http] fail status=" + IntToString(status) +
            " err=" + IntToString(err));
  }
  ApiCallback done = std::move(pending->done);
  std::string body = std::move(pending->body);
  pending->done = nullptr;
  reply->deleteLater();
  if (done) done(ok, status, std::move(body));
  --Unanswered();
  // `done` and everything it captured go here, right after the call.
}

}  // namespace

const ApiTimeouts& CurrentApiTimeouts() { return Timeouts(); }

void SetApiTimeoutsForTest(const ApiTimeouts& timeouts) {
  Timeouts() = timeouts;
}

int ApiRequestsUnansweredForTest() { return Unanswered(); }

void SendApiRequest(const std::string& url, bool post, const std::string& body,
                    QWebEngineProfile* profile, ApiCallback done) {
  const AccountNetwork network = NetworkFor(profile);
  const QUrl qurl(QString::fromStdString(url));

  QNetworkRequest request(qurl);
  // Cookies are written by hand below so that the session cookie comes
  // first and the header order stays fixed; cookies that replies set are
  // still stored by the account's jar.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                       QNetworkRequest::Manual);
  // Each redirect is checked below: one that leaves the API origin would
  // carry the hand-written session cookie, or a re-posted body, elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setRawHeader("User-Agent", kUserAgent);
  request.setRawHeader("X-Requested-With", "XMLHttpRequest");
  const QByteArray cookie =
      IsApiOrigin(qurl)
          ? CookieHeader(SessionIdFor(profile), *network.jar, qurl)
          : QByteArray();
  if (!cookie.isEmpty()) request.setRawHeader("Cookie", cookie);
  if (post) {
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
  }

  QNetworkReply* reply =
      post ? network.manager->post(request, QByteArray::fromStdString(body))
           : network.manager->get(request);

  // Bounded, so that a reply the main thread has not read yet waits in the
  // connection rather than in memory.
  reply->setReadBufferSize(kReadBufferBytes);

  auto* pending = new PendingRequest;
  pending->done = std::move(done);
  ++Unanswered();
  // A server that accepts and never answers, or stops half-way, must not
  // hold the request (and whatever waits for it) for ever.
  pending->timer = new QTimer(reply);
  pending->timer->setSingleShot(true);
  const auto out_of_time = [reply, pending] {
    if (pending->finished) return;
    pending->timed_out = true;
    reply->abort();
  };
  QObject::connect(pending->timer, &QTimer::timeout, reply, out_of_time);
  pending->timer->start(Timeouts().connect_ms);
  // Nor may one that trickles a byte now and then: moving bytes restart the
  // silence, never this.
  pending->deadline = new QTimer(reply);
  pending->deadline->setSingleShot(true);
  QObject::connect(pending->deadline, &QTimer::timeout, reply, out_of_time);
  pending->deadline->start(Timeouts().request_ms);
  const auto moving = [pending] {
    pending->timer->start(Timeouts().silence_ms);
  };
  QObject::connect(reply, &QNetworkReply::requestSent, reply, moving);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, moving);
  QObject::connect(reply, &QNetworkReply::uploadProgress, reply, moving);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, moving);
  // A reply normally finishes before it goes; should one be destroyed
  // unfinished, its completion still runs once, as a failure.
  QObject::connect(reply, &QObject::destroyed, [pending] {
    if (!pending->finished && pending->done) {
      pending->finished = true;
      LogLine("[http] fail status=0 err=-3");
      ApiCallback late = std::move(pending->done);
      delete pending;
      late(false, 0, std::string());
      --Unanswered();
      return;
    }
    if (!pending->finished) --Unanswered();
    delete pending;
  });
  QObject::connect(
      reply, &QNetworkReply::metaDataChanged, reply, [reply, pending] {
        const QVariant length =
            reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() &&
            length.toLongLong() > static_cast<qint64>(kMaxApiBodyBytes)) {
          pending->too_large = true;
          reply->abort();
        }
      });
  QObject::connect(
      reply, &QNetworkReply::redirected, reply,
      [reply, pending](const QUrl& to) {
        if (IsApiOrigin(to)) {
          emit reply->redirectAllowed();
          return;
        }
        pending->redirect_refused = true;
        LogLine("[http] redirect refused: " + to.adjusted(QUrl::RemoveUserInfo |
                                                          QUrl::RemoveQuery |
                                                          QUrl::RemoveFragment)
                                                  .toString()
                                                  .toStdString());
        reply->abort();
      });
  QObject::connect(reply, &QIODevice::readyRead, reply, [reply, pending] {
    if (pending->too_large || pending->redirect_refused) return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) return;
    if (pending->body.size() + static_cast<size_t>(chunk.size()) >
        kMaxApiBodyBytes) {
      pending->too_large = true;
      std::string().swap(pending->body);
      reply->abort();
      return;
    }
    pending->body.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  });
  QObject::connect(reply, &QNetworkReply::finished, reply,
                   [reply, pending] { Complete(reply, pending); });

  LogLine(std::string("[http] ") + (post ? "POST " : "GET ") + RedactUrl(url));
}

}  // namespace box
