// SPDX-License-Identifier: MIT
// PlatformServer: start and stop, test hooks, request records and canned
// replies. The platform's own answers are in platform_routes.cpp.
#include "tools/devserver/platform_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "tools/devserver/platform_server_impl.h"

namespace box::dev {
namespace {

constexpr std::size_t kMaxRecords = 10000;

// Compares ASCII letters case-insensitively. The cast to unsigned char keeps std::tolower defined
// for bytes above 127. Strings of different lengths never match.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips only spaces and tabs from both ends. An empty or all-blank input gives "".
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(
    std::string_view name) const {
  // Scans headers in the order they were sent and returns the first one whose name matches
  // case-insensitively, so a repeated header yields its first value.
  for (const auto& [key, value] : headers) {
    if (IEquals(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::Cookie(
    std::string_view name) const {
  // Every Cookie header is searched in order, and the first pair with a matching name wins.
  for (const auto& [key, value] : headers) {
    if (!IEquals(key, "Cookie")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      // Splits on ';'. For "a=1; b = 2" with name "b", the item " b = 2" trims to key "b" and
      // value "2".
      const auto semi = rest.find(';');
      const std::string_view item = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view{}
                                            : rest.substr(semi + 1);
      const auto eq = item.find('=');
      // Items without '=' are skipped.
      if (eq == std::string_view::npos) continue;
      // The cookie name is compared exactly, case-sensitive, after trimming.
      if (Trim(item.substr(0, eq)) == name) return Trim(item.substr(eq + 1));
    }
  }
  return std::nullopt;
}

// Reads port without locking, so callers must hold mu. A stopped server has port 0 and gives ":0".
std::string PlatformServer::Impl::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port);
}

void PlatformServer::Impl::Dispatch(const httplib::Request& req,
                                    httplib::Response& res) {
  // Prefers the raw head captured by RecordingHttpServer. When that head has no method or target,
  // httplib's parsed values are used.
  const RawRequestHead& head = RecordingHttpServer::CurrentHead();
  RecordedRequest rec;
  rec.method = head.method.empty() ? req.method : head.method;
  rec.target = head.target.empty() ? req.target : head.target;
  // The path is the target up to the first '?', so "/boxapi/version?x=1" gives "/boxapi/version".
  // Without a '?', find returns npos and the whole target is kept.
  rec.path = rec.target.substr(0, rec.target.find('?'));
  rec.headers = head.headers;
  rec.body = req.body;

  std::optional<CannedReply> canned;
  {
    std::lock_guard lock(mu);
    // The request is recorded before any reply is built, so overridden requests are recorded too.
    // Beyond 10000 records, the oldest are dropped.
    records.push_back(rec);
    while (records.size() > kMaxRecords) records.pop_front();
    // An exact target match beats a path-only match. An override for "/a?x=1" catches only that
    // query, while one for "/a" catches "/a" with any query.
    auto it = overrides.find(rec.target);
    if (it == overrides.end()) it = overrides.find(rec.path);
    // The reply is copied out so the lock is released before the response is written. The shared
    // body pointer keeps the text alive if the override is replaced or cleared meanwhile.
    if (it != overrides.end()) canned = it->second;
  }

  if (canned) {
    res.status = canned->status;
    const auto body = canned->body;
    if (!body->empty()) {
      // Streamed from the shared text: a huge canned body is not copied.
      res.set_content_provider(
          body->size(), canned->content_type,
          [body](size_t offset, size_t length, httplib::DataSink& sink) {
            // Each call sends at most 64 KiB from offset. httplib calls again for the rest until
            // body->size() bytes are out.
            return sink.write(body->data() + offset,
                              std::min<size_t>(length, 1 << 16));
          });
    } else if (!canned->content_type.empty()) {
      // With an empty body no provider is set, and the content type is sent as a bare header only
      // when one was given.
      res.set_header("Content-Type", canned->content_type);
    }
  } else {
    // Route runs with mu not held.
    Route(req, rec, res);
  }

  std::function<void(const std::string&)> log;
  {
    std::lock_guard lock(mu);
    // The callback is copied under mu and called outside it, so a slow callback does not block
    // other requests or SetAccessLog.
    log = access_log;
  }
  if (log) {
    // A status still at -1 (never set) is logged as 200.
    log(rec.method + " " + rec.path + " " +
        std::to_string(res.status == -1 ? 200 : res.status));
  }
}

std::map<std::string, std::string> ParseForm(const std::string& body) {
  // Only called on characters already checked by isxdigit, so a letter is a-f in either case. For
  // example, '2' and 'F' give 2*16+15 = 47.
  auto hex = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c))
               ? c - '0'
               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
  };
  auto decode = [&hex](std::string_view s) {
    std::string out;
    // A '+' becomes a space, and '%' with two hex digits after it becomes that byte. Anything
    // else, including a '%' lacking two hex digits, is kept as is, so "a+b%21" decodes to "a b!".
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out.push_back(' ');
      } else if (s[i] == '%' && i + 2 < s.size() &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
        out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
        // Skips the two hex digits just consumed.
        i += 2;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  };
  std::map<std::string, std::string> form;
  std::string_view rest = body;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{}
                                         : rest.substr(amp + 1);
    // Empty items from "&&" or a trailing "&" are skipped.
    if (item.empty()) continue;
    const auto eq = item.find('=');
    // An item without '=' becomes a key with an empty value, so "flag&x=1" gives flag="" and
    // x="1".
    std::string key = decode(item.substr(0, eq));
    std::string value = eq == std::string_view::npos
                            ? std::string()
                            : decode(item.substr(eq + 1));
    form.emplace(std::move(key), std::move(value));  // the first one counts
  }
  return form;
}

PlatformServer::PlatformServer() : impl_(std::make_unique<Impl>()) {}

// Stop does nothing when not running, so destroying a never-started server just frees it.
PlatformServer::~PlatformServer() { Stop(); }

bool PlatformServer::Start(int port) {
  // A second Start on a running server fails and leaves that server as it is.
  if (impl_->http) return false;
  auto http = std::make_unique<RecordingHttpServer>();
  // Browsers keep several idle connections per profile; leave room for them.
  http->new_task_queue = [] { return new httplib::ThreadPool(24); };
  // Only SO_REUSEADDR: a second server must not share a port in use.
  http->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Request bodies over 16 MiB (16 << 20 bytes) are refused by httplib.
  http->set_payload_max_length(16u << 20);
  // One connection serves at most 100 requests before it is closed.
  http->set_keep_alive_max_count(100);
  http->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        // An exception thrown while handling a request becomes a 500 with a fixed JSON error body.
        res.status = 500;
        res.set_content("{\"code\":500,\"msg\":\"服务器内部错误\"}",
                        "application/json; charset=utf-8");
      });
  // The handlers hold a plain Impl pointer. It stays valid because Stop, also run by the
  // destructor, joins the listener before impl_ is destroyed.
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Dispatch(req, res);
  };
  // ".*" on each of the six methods sends every path to Dispatch, which does its own routing.
  const std::string any = ".*";
  http->Get(any, handler);
  http->Post(any, handler);
  http->Put(any, handler);
  http->Patch(any, handler);
  http->Delete(any, handler);
  http->Options(any, handler);

  int bound = port;
  // Port 0 asks httplib for any free port and keeps the number it returns. A result of 0 or less
  // means the bind failed.
  if (port == 0) {
    bound = http->bind_to_any_port("127.0.0.1");
    if (bound <= 0) return false;
  } else if (!http->bind_to_port("127.0.0.1", port)) {
    return false;
  }
  {
    // port() and BaseUrl() read port from other threads, so it is written under mu.
    std::lock_guard lock(impl_->mu);
    impl_->port = bound;
  }
  // Cleared before listening, since a previous Stop left it true.
  impl_->stopping = false;
  RecordingHttpServer* raw = http.get();
  impl_->http = std::move(http);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // ended is shared with the thread so the wait loop below sees when listen_after_bind returns,
  // for instance on failure, instead of waiting forever for is_running.
  impl_->listener = std::thread([raw, ended] {
    raw->listen_after_bind();
    *ended = true;
  });
  // The socket already listens (connections queue); wait only so that a
  // Stop right after Start finds the loop running.
  while (!raw->is_running() && !*ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PlatformServer::Stop() {
  if (!impl_->http) return;
  // Set before stop() so long downloads end, instead of stop() waiting on them.
  impl_->stopping = true;
  impl_->http->stop();
  // Joined before reset, because the listener thread still uses the server object through raw.
  if (impl_->listener.joinable()) impl_->listener.join();
  impl_->http.reset();
  std::lock_guard lock(impl_->mu);
  // After this, port() reports 0, running() is false, and Start may be called again.
  impl_->port = 0;
}

bool PlatformServer::running() const { return impl_->http != nullptr; }

int PlatformServer::port() const {
  std::lock_guard lock(impl_->mu);
  return impl_->port;
}

std::string PlatformServer::BaseUrl() const {
  std::lock_guard lock(impl_->mu);
  return impl_->BaseUrl();
}

void PlatformServer::AddAccount(const AccountSpec& details) {
  std::lock_guard lock(impl_->mu);
  impl_->accounts.Upsert(details);
}

bool PlatformServer::SetPassword(const std::string& username,
                                 const std::string& password) {
  std::lock_guard lock(impl_->mu);
  return impl_->accounts.SetPassword(username, password);
}

bool PlatformServer::HasAccount(const std::string& username) const {
  std::lock_guard lock(impl_->mu);
  return impl_->accounts.Find(username) != nullptr;
}

std::string PlatformServer::OpenSession(const std::string& username) {
  std::lock_guard lock(impl_->mu);
  return impl_->accounts.OpenSession(username);
}

std::optional<std::string> PlatformServer::SessionUser(
    const std::string& sid) const {
  std::lock_guard lock(impl_->mu);
  const Session* s = impl_->accounts.FindSession(sid);
  if (!s) return std::nullopt;
  return s->username;
}

void PlatformServer::ExpireSession(const std::string& sid) {
  std::lock_guard lock(impl_->mu);
  impl_->accounts.ExpireSession(sid);
}

void PlatformServer::ExpireSessionsOf(const std::string& username) {
  std::lock_guard lock(impl_->mu);
  impl_->accounts.ExpireSessionsOf(username);
}

void PlatformServer::ExpireAllSessions() {
  std::lock_guard lock(impl_->mu);
  impl_->accounts.ExpireAllSessions();
}

void PlatformServer::SetSessionLifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(impl_->mu);
  impl_->accounts.set_session_lifetime(lifetime);
}

std::optional<std::string> PlatformServer::CaptchaText(
    const std::string& sid) const {
  std::lock_guard lock(impl_->mu);
  const Session* s = impl_->accounts.FindSession(sid);
  // A live session whose captcha text is empty counts as having none.
  if (!s || s->captcha.empty()) return std::nullopt;
  return s->captcha;
}

std::string PlatformServer::LastCaptchaText() const {
  std::lock_guard lock(impl_->mu);
  return impl_->last_captcha;
}

void PlatformServer::SetCurrentVersion(const std::string& version) {
  std::lock_guard lock(impl_->mu);
  impl_->current_version = version;
}

void PlatformServer::OfferUpdate(const std::string& version,
                                 std::string installer_bytes,
                                 const std::string& note,
                                 const std::string& sig) {
  // The offer is built fully before mu is taken, so the lock covers only the pointer swap. A new
  // offer replaces any earlier one.
  auto offer = std::make_shared<UpdateOffer>();
  offer->version = version;
  offer->note = note;
  offer->sig = sig;
  // Version "2.1" gives "setup-2.1.exe", which OfferedUrl appends after "/download/".
  offer->file_name = "setup-" + version + ".exe";
  offer->size = installer_bytes.size();
  offer->bytes =
      std::make_shared<const std::string>(std::move(installer_bytes));
  std::lock_guard lock(impl_->mu);
  impl_->offer = std::move(offer);
}

bool PlatformServer::OfferUpdateFile(const std::string& version,
                                     const std::filesystem::path& installer,
                                     const std::string& note,
                                     const std::string& sig) {
  std::error_code ec;
  // file_size sets ec for a missing path or a directory. Opening the stream checks that the file
  // can also be read.
  const auto size = std::filesystem::file_size(installer, ec);
  if (ec || !std::ifstream(installer, std::ios::binary)) return false;
  auto offer = std::make_shared<UpdateOffer>();
  offer->version = version;
  offer->note = note;
  offer->sig = sig;
  offer->file_name = "setup-" + version + ".exe";
  // bytes stays null here, and the size is the one measured above.
  offer->file = installer;
  offer->size = size;
  std::lock_guard lock(impl_->mu);
  impl_->offer = std::move(offer);
  return true;
}

void PlatformServer::WithdrawUpdate() {
  std::lock_guard lock(impl_->mu);
  impl_->offer.reset();
}

std::string PlatformServer::OfferedUrl() const {
  std::lock_guard lock(impl_->mu);
  if (!impl_->offer) return {};
  return impl_->BaseUrl() + "/download/" + impl_->offer->file_name;
}

void PlatformServer::SetVersionReply(const std::string& raw_body) {
  std::lock_guard lock(impl_->mu);
  impl_->version_reply = raw_body;
}

void PlatformServer::ClearVersionReply() {
  std::lock_guard lock(impl_->mu);
  impl_->version_reply.reset();
}

void PlatformServer::InterruptDownloadsAfter(
    std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(impl_->mu);
  impl_->download_cutoff = bytes;
}

void PlatformServer::Override(const std::string& path, int status,
                              const std::string& content_type,
                              std::string body) {
  CannedReply canned{status, content_type,
                     std::make_shared<const std::string>(std::move(body))};
  std::lock_guard lock(impl_->mu);
  // Keyed by the string as given, so a second Override for the same key replaces the first.
  // Dispatch matches keys against the full target first, then the path.
  impl_->overrides[path] = std::move(canned);
}

void PlatformServer::ClearOverride(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  impl_->overrides.erase(path);
}

void PlatformServer::ClearOverrides() {
  std::lock_guard lock(impl_->mu);
  impl_->overrides.clear();
}

std::vector<RecordedRequest> PlatformServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, so callers can inspect it while new requests keep arriving.
  return {impl_->records.begin(), impl_->records.end()};
}

std::vector<RecordedRequest> PlatformServer::RequestsTo(
    std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->records) {
    // An exact comparison of query-less paths, so "/a" does not match "/a/".
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void PlatformServer::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->records.clear();
}

void PlatformServer::SetAccessLog(std::function<void(const std::string&)> log) {
  std::lock_guard lock(impl_->mu);
  impl_->access_log = std::move(log);
}

}  // namespace box::dev
