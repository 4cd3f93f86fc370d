// SPDX-License-Identifier: MIT
// The dev platform server: a local stand-in for the platform's web server.
// It keeps accounts, sessions (cookie VAVAZO), captchas, games, the version
// reply and the installer download, and serves the platform's remote pages.
// Tests run it in-process on a loopback port and use the hooks below to look
// at what arrived and to make it answer badly on purpose.
//
// Thread-safe: requests are served on the HTTP library's own threads and every
// public method may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/devserver/platform_accounts.h"

namespace box::dev {

// One request as it arrived.
struct RecordedRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path with query, exactly as sent
  std::string path;    // target without the query
  std::vector<std::pair<std::string, std::string>> headers;  // in order sent
  std::string body;  // as received (still percent-encoded for forms)

  // Value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> Header(std::string_view name) const;
  // Value of cookie `name` in the Cookie header(s), if any.
  std::optional<std::string> Cookie(std::string_view name) const;
};

class PlatformServer {
 public:
  PlatformServer();   // the built-in accounts, current version "1.0.0"
  ~PlatformServer();  // stops
  PlatformServer(const PlatformServer&) = delete;
  PlatformServer& operator=(const PlatformServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port). False when the port cannot
  // be bound or the server already runs.
  bool Start(int port = 0);
  // Closes the listener and all connections; returns when they are done.
  void Stop();
  bool running() const;
  int port() const;             // 0 when not running
  std::string BaseUrl() const;  // "http://127.0.0.1:PORT"

  // Accounts and sessions.
  void AddAccount(const AccountSpec& details);  // creates or replaces
  bool SetPassword(const std::string& username, const std::string& password);
  bool HasAccount(const std::string& username) const;
  // Signs username in without a request; returns the new session id.
  std::string OpenSession(const std::string& username);
  // Account of a live session ("" for a captcha-only one); nullopt when the
  // session is unknown or expired.
  std::optional<std::string> SessionUser(const std::string& sid) const;
  // After these, requests with that session get code 401.
  void ExpireSession(const std::string& sid);
  // Every live session of that account (for tests that see no session id).
  void ExpireSessionsOf(const std::string& username);
  void ExpireAllSessions();
  // Lifetime of sessions opened from now on (default one day).
  void SetSessionLifetime(std::chrono::seconds lifetime);
  // Text of the captcha last issued to a live session; nullopt when none.
  std::optional<std::string> CaptchaText(const std::string& sid) const;
  // Text of the captcha issued last to any session; "" before the first. For
  // tests that see the captcha only as the player does, as a picture.
  std::string LastCaptchaText() const;

  // Update offer. Without one, "/boxapi/version" answers the current version
  // with an empty url. With one, the url is BaseUrl() + "/download/setup-" +
  // version + ".exe", served with Range support; `sig` (base64) is passed on
  // in the reply when not empty.
  void SetCurrentVersion(const std::string& version);
  void OfferUpdate(const std::string& version, std::string installer_bytes,
                   const std::string& note, const std::string& sig = "");
  // Serves the installer from a file (streamed, never read whole). False when
  // the file cannot be read.
  bool OfferUpdateFile(const std::string& version,
                       const std::filesystem::path& installer,
                       const std::string& note, const std::string& sig = "");
  void WithdrawUpdate();
  std::string OfferedUrl() const;  // empty without an offer
  // Answers "/boxapi/version" with exactly this body (status 200, JSON
  // content type), whatever the offer; ClearVersionReply undoes it.
  void SetVersionReply(const std::string& raw_body);
  void ClearVersionReply();
  // Each installer response is cut off (connection closed) after this many
  // body bytes; nullopt sends whole responses again.
  void InterruptDownloadsAfter(std::optional<std::uint64_t> bytes);

  // Canned replies: requests for `path` (any method; a path with "?" matches
  // the whole target) get this status, content type and body instead of the
  // platform's answer. An empty content type sends none. Requests are still
  // recorded.
  void Override(const std::string& path, int status,
                const std::string& content_type, std::string body);
  void ClearOverride(const std::string& path);
  void ClearOverrides();

  // Requests received so far, oldest first (at most the last 10000).
  std::vector<RecordedRequest> Requests() const;
  // Those whose path (without query) equals `path`.
  std::vector<RecordedRequest> RequestsTo(std::string_view path) const;
  void ClearRequests();

  // Called after each request with "METHOD path status" (no query, no
  // headers, no body). For the program's console; may be empty.
  void SetAccessLog(std::function<void(const std::string&)> log);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace box::dev
