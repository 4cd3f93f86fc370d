// SPDX-License-Identifier: MIT
#include "api/api_request.h"

#include <utility>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "api/account_network.h"
#include "api/network_error.h"
#include "api/session_cookie.h"
#include "app/run_log.h"
#include "base/text.h"
#include "browser/request_context.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {

namespace {

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/65.0.3325.146 Safari/537.36 vemo-app/1.0";

// The session id that requests of this context carry.
std::string SessionIdFor(QWebEngineProfile* context) {
  const int32_t alt = AltIdOfContext(context);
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

// One request in flight: owns the callback and the body received so far.
struct PendingRequest {
  ApiCallback done;
  std::string body;
  bool too_large = false;
  bool finished = false;
};

int StatusOf(QNetworkReply* reply) {
  const QVariant status =
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? status.toInt() : 0;
}

void Complete(QNetworkReply* reply, PendingRequest* pending) {
  if (pending->finished) return;
  pending->finished = true;
  if (!pending->too_large) {
    const QByteArray rest = reply->readAll();
    pending->body.append(rest.constData(), static_cast<size_t>(rest.size()));
  }
  const int status = StatusOf(reply);
  const QNetworkReply::NetworkError error = reply->error();
  const int err = pending->too_large ? kBodyTooLargeError
                                     : NetworkErrorNumber(error, status != 0);
  const bool ok =
      !pending->too_large && err == 0 && status >= 200 && status <= 399;
  if (!ok) {
    LogLine("[http] fail status=" + IntToString(status) +
            " err=" + IntToString(err));
  }
  ApiCallback done = std::move(pending->done);
  std::string body = std::move(pending->body);
  pending->done = nullptr;
  reply->deleteLater();
  if (done) done(ok, status, std::move(body));
  // `done` and everything it captured go here, right after the call.
}

}  // namespace

std::string ApiUrl(const std::string& path) {
  std::string base = g_site.api_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (path.empty()) return base;
  if (path.front() == '/') return base + path;
  return base + "/" + path;
}

void SendApiRequest(const std::string& url, bool post, const std::string& body,
                    QWebEngineProfile* context, ApiCallback done) {
  const AccountNetwork network = NetworkFor(context);
  const QUrl qurl(QString::fromStdString(url));

  QNetworkRequest request(qurl);
  // Cookies are written by hand below so that the session cookie comes
  // first and the header order stays fixed; cookies that replies set are
  // still stored by the account's jar.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                       QNetworkRequest::Manual);
  request.setRawHeader("User-Agent", kUserAgent);
  request.setRawHeader("X-Requested-With", "XMLHttpRequest");
  const QByteArray cookie =
      CookieHeader(SessionIdFor(context), *network.jar, qurl);
  if (!cookie.isEmpty()) request.setRawHeader("Cookie", cookie);
  if (post) {
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
  }

  QNetworkReply* reply =
      post ? network.manager->post(request, QByteArray::fromStdString(body))
           : network.manager->get(request);

  auto* pending = new PendingRequest{std::move(done), {}, false, false};
  // A reply normally finishes before it goes; should one be destroyed
  // unfinished, its completion still runs once, as a failure.
  QObject::connect(reply, &QObject::destroyed, [pending] {
    if (!pending->finished && pending->done) {
      pending->finished = true;
      LogLine("[http] fail status=0 err=-3");
      ApiCallback late = std::move(pending->done);
      delete pending;
      late(false, 0, std::string());
      return;
    }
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
  QObject::connect(reply, &QIODevice::readyRead, reply, [reply, pending] {
    if (pending->too_large) return;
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

  LogLine(std::string("[http] ") + (post ? "POST " : "GET ") + url);
}

}  // namespace box
