// SPDX-License-Identifier: MIT
// The platform's answers: the box API under /boxapi, sign-out, the installer
// download and the remote pages. Called on httplib's threads; every use of
// the shared state takes Impl::mu.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>

#include "base/base64.h"
#include "tools/devserver/byte_range.h"
#include "tools/devserver/captcha_image.h"
#include "tools/devserver/platform_catalog.h"
#include "tools/devserver/platform_pages.h"
#include "tools/devserver/platform_server_impl.h"

namespace box::dev {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
// The same cookie name is used to read the session id in SidOf and to set or clear it.
constexpr const char* kCookieName = "VAVAZO";

void SendJson(httplib::Response& res, const Json& body) {
  // The JSON is compact (indent -1) and ensure_ascii is false, so Chinese text stays as UTF-8. The
  // replace error handler substitutes invalid UTF-8 instead of throwing.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                  kJsonType);
}

// This "code" lives in the JSON body and is separate from the HTTP status, which callers set only
// for some errors.
void SendMessage(httplib::Response& res, int code, const std::string& msg) {
  SendJson(res, Json{{"code", code}, {"msg", msg}});
}

// Expiry is reported as code 401 in the body; the HTTP status is left unchanged.
void SendExpired(httplib::Response& res) {
  SendMessage(res, 401, "登录已过期，请重新登录");
}

void SetSessionCookie(httplib::Response& res, const std::string& sid) {
  // Path=/ sends the cookie to both the pages and the API. HttpOnly keeps it out of page scripts.
  res.set_header("Set-Cookie",
                 std::string(kCookieName) + "=" + sid + "; Path=/; HttpOnly");
}

// The reply of a successful sign-in or registration: a new session for the
// account, as a cookie and in the body.
void SendSignedIn(httplib::Response& res, AccountStore& accounts,
                  const Account& account) {
  // OpenSession also prunes expired sessions, so this must run with mu held, as every caller does.
  const std::string sid = accounts.OpenSession(account.username);
  SetSessionCookie(res, sid);
  SendJson(res, Json{{"code", 0},
                     {"sid", sid},
                     {"username", account.username},
                     {"nickname", account.nickname}});
}

// 100 → 100 (an integer), 12.5 → 12.5.
Json Amount(double value) {
  // Whole values below 1e15 are sent as int64, so 648 goes out as 648 rather than 648.0, while
  // 12.5 stays a double. The bound keeps the cast within int64. NaN fails the equality test and
  // stays a double.
  if (std::floor(value) == value && std::fabs(value) < 1e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

std::string SidOf(const RecordedRequest& rec) {
  return rec.Cookie(kCookieName).value_or("");
}

// The account whose session the request's cookie names; nullptr when none.
// The caller holds Impl::mu.
const Account* SignedInAccount(AccountStore& accounts,
                               const RecordedRequest& rec) {
  // The pointer is into the accounts map and is only good while mu is held. Page copies the
  // account before releasing the lock.
  const Session* session = accounts.FindSession(SidOf(rec));
  return session ? accounts.Find(session->username) : nullptr;
}

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole string must parse. "", "12a", "+5" (from_chars accepts no plus sign) and values out
  // of int range all give nullopt.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

bool IsValidUsername(const std::string& name) {
  // The name must be 4 to 16 bytes, each an ASCII letter or digit. Casting to unsigned char keeps
  // std::isalnum defined for bytes above 0x7F, which are then rejected.
  return name.size() >= 4 && name.size() <= 16 &&
         std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::size_t CodePoints(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(),
                    [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

std::string Lower(std::string text) {
  // Lowercasing is byte-wise, so only ASCII letters change and UTF-8 text is left intact.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string TrimSpaces(const std::string& s) {
  // A string made only of whitespace becomes empty.
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A missing field and an empty field both give an empty string.
std::string Field(const std::map<std::string, std::string>& form,
                  const std::string& name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// compare limits the length to the prefix size, so a string shorter than the prefix never matches.
bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void PlatformServer::Impl::Route(const httplib::Request& req,
                                 const RecordedRequest& rec,
                                 httplib::Response& res) {
  const std::string& path = req.path;
  // HEAD is routed the same way as GET.
  const bool get = req.method == "GET" || req.method == "HEAD";
  const bool post = req.method == "POST";

  struct ApiRoute {
    const char* path;
    bool post;
  };
  // These paths are matched exactly, and before any prefix rule, so for example "/boxapi/login"
  // never reaches the /boxapi/ 404 below.
  static constexpr ApiRoute kApi[] = {
      {"/boxapi/login", true},     {"/boxapi/register", true},
      {"/boxapi/captcha", false},  {"/boxapi/user", false},
      {"/boxapi/home", false},     {"/boxapi/servers", false},
      {"/boxapi/gamesite", false}, {"/boxapi/version", false},
      {"/logout", false},
  };
  for (const auto& api : kApi) {
    if (path != api.path) continue;
    // A known path used with the wrong method gets HTTP 405 with a JSON body.
    if (api.post ? !post : !get) {
      res.status = 405;
      SendMessage(res, 405, "请求方式错误");
      return;
    }
    if (path == "/boxapi/login") return Login(rec, res);
    if (path == "/boxapi/register") return Register(rec, res);
    if (path == "/boxapi/captcha") return Captcha(rec, res);
    if (path == "/boxapi/user") return User(rec, res);
    if (path == "/boxapi/home") return Home(rec, res);
    if (path == "/boxapi/servers") return Servers(req, res);
    if (path == "/boxapi/gamesite") return GameSite(req, res);
    if (path == "/boxapi/version") return Version(res);
    // The only entry left in the table is /logout.
    return Logout(rec, res);
  }
  // Any other non-GET request gets a 405 HTML page.
  if (!get) {
    res.status = 405;
    res.set_content(NotFoundPage("请求方式错误"), kHtmlType);
    return;
  }
  if (StartsWith(path, "/download/"))
    return Download(rec, path.substr(10), res);
  if (path == "/static/game.swf") {
    // "?gid=N" picks the game's own look; without it, a neutral one.
    int gid = 0;
    // A gid that is present but unknown or non-numeric gives 404. A missing gid gives 0, the
    // neutral movie.
    if (req.has_param("gid")) {
      const auto asked = ParseInt(req.get_param_value("gid"));
      if (!asked || !FindGame(*asked)) {
        res.status = 404;
        res.set_content(NotFoundPage("游戏不存在"), kHtmlType);
        return;
      }
      gid = *asked;
    }
    res.set_content(GameMovieSwf(gid), "application/x-shockwave-flash");
    return;
  }
  // Unknown /boxapi/ paths get a JSON 404, which keeps API callers on JSON replies.
  if (StartsWith(path, "/boxapi/")) {
    res.status = 404;
    SendMessage(res, 404, "接口不存在");
    return;
  }
  Page(rec, path, res);
}

void PlatformServer::Impl::Login(const RecordedRequest& rec,
                                 httplib::Response& res) {
  // The form is parsed before taking the lock, since only the recorded request is read.
  const auto form = ParseForm(rec.body);
  const std::string username = Field(form, "username");
  const std::string password = Field(form, "password");
  // An empty field fails with code 1 before the lock or the password hash is touched.
  if (username.empty() || password.empty()) {
    return SendMessage(res, 1, "请输入账号和密码");
  }
  std::lock_guard lock(mu);
  if (!accounts.CheckPassword(username, password)) {
    return SendMessage(res, 2, "账号或密码错误");
  }
  // CheckPassword succeeding under the same lock means Find returns the account, so the
  // dereference has an account to point to.
  SendSignedIn(res, accounts, *accounts.Find(username));
}

void PlatformServer::Impl::Register(const RecordedRequest& rec,
                                    httplib::Response& res) {
  const auto form = ParseForm(rec.body);
  const std::string username = Field(form, "username");
  const std::string password = Field(form, "password");
  const std::string confirm = Field(form, "password_confirm");
  // The captcha is trimmed and lowercased, and so is the expected text, so " AbC2 " matches
  // "abc2".
  const std::string captcha = Lower(TrimSpaces(Field(form, "captcha")));

  std::lock_guard lock(mu);
  const std::string old_sid = SidOf(rec);
  // The expected captcha comes from the session named by the cookie. Without a live session it is
  // empty, and the attempt fails with code 3.
  Session* session = accounts.FindSession(old_sid);
  // A captcha serves one attempt, right or wrong.
  const std::string expected =
      session ? Lower(session->captcha) : std::string();
  // The captcha is cleared before any check, so an attempt that fails later, for example on the
  // username, still uses it up.
  if (session) session->captcha.clear();
  if (expected.empty() || captcha != expected) {
    return SendMessage(res, 3, "验证码错误");
  }
  // The checks run in a fixed order: captcha 3, username 6, length 7, confirmation 4, then
  // duplicate 5. Only the first failure is reported.
  if (!IsValidUsername(username)) {
    return SendMessage(res, 6, "账号需为4-16位字母或数字");
  }
  if (CodePoints(password) < 6) return SendMessage(res, 7, "密码至少6位");
  if (password != confirm) return SendMessage(res, 4, "两次输入的密码不一致");
  if (accounts.Find(username)) return SendMessage(res, 5, "账号已存在");

  AccountSpec details;
  details.username = username;
  details.password = password;
  // Empty nickname and timestamps make Upsert use the username and the current time. The returned
  // reference points into the accounts map, so ending a session does not affect it.
  const Account& account = accounts.Upsert(details);
  // The captcha session becomes the new account's session under a new id.
  accounts.EndSession(old_sid);
  SendSignedIn(res, accounts, account);
}

void PlatformServer::Impl::Captcha(const RecordedRequest& rec,
                                   httplib::Response& res) {
  // The text is made and rendered outside the lock; only storing it needs mu.
  const std::string text = RandomCaptchaText();
  const std::string png = RenderCaptchaPng(text);
  std::string sid = SidOf(rec);
  {
    std::lock_guard lock(mu);
    // A live session is reused, whether signed in or captcha-only, so a signed-in user keeps the
    // account while the captcha is attached. Otherwise an anonymous session is opened and its
    // cookie set.
    Session* session = accounts.FindSession(sid);
    if (!session) {
      sid = accounts.OpenSession("");
      session = accounts.FindSession(sid);
      SetSessionCookie(res, sid);
    }
    session->captcha = text;
    // last_captcha in Impl also holds the most recent captcha text, whichever session it was
    // issued to.
    last_captcha = text;
  }
  // The PNG goes out base64-encoded, and the session id is also repeated in the body.
  SendJson(res, Json{{"code", 0}, {"img", Base64Encode(png)}, {"sid", sid}});
}

void PlatformServer::Impl::User(const RecordedRequest& rec,
                                httplib::Response& res) {
  std::lock_guard lock(mu);
  const Account* a = SignedInAccount(accounts, rec);
  // An unknown or expired cookie gets the JSON 401 reply.
  if (!a) return SendExpired(res);
  SendJson(res, Json{{"code", 0},
                     {"name", a->username},
                     {"uid", a->uid},
                     {"reg_at", a->reg_at},
                     {"phone", a->phone},
                     {"wallet", Amount(a->wallet)},
                     {"recharge", Amount(a->recharge)},
                     {"pwd_at", a->pwd_at},
                     {"nickname", a->nickname}});
}

void PlatformServer::Impl::Home(const RecordedRequest& rec,
                                httplib::Response& res) {
  std::lock_guard lock(mu);
  const Account* a = SignedInAccount(accounts, rec);
  if (!a) return SendExpired(res);
  // The game list counts only open servers for each game, as GameListJson does.
  SendJson(res, Json{{"code", 0},
                     {"user",
                      {{"name", a->username},
                       {"nickname", a->nickname},
                       {"wallet", Amount(a->wallet)}}},
                     {"notice", HomeNotice()},
                     {"games", GameListJson()}});
}

void PlatformServer::Impl::Servers(const httplib::Request& req,
                                   httplib::Response& res) {
  // A missing gid gives an empty value, so ParseInt fails and the reply is JSON 404. No lock is
  // needed because the catalogue is an unchanging static.
  const auto gid = ParseInt(req.get_param_value("gid"));
  const Game* game = gid ? FindGame(*gid) : nullptr;
  if (!game) return SendMessage(res, 404, "游戏不存在");
  SendJson(res, ServersJson(*game));
}

void PlatformServer::Impl::GameSite(const httplib::Request& req,
                                    httplib::Response& res) {
  const auto gid = ParseInt(req.get_param_value("gid"));
  const Game* game = gid ? FindGame(*gid) : nullptr;
  if (!game) return SendMessage(res, 404, "游戏不存在");
  std::string base;
  {
    std::lock_guard lock(mu);
    // BaseUrl is read under mu; the JSON is then built without the lock.
    base = BaseUrl();
  }
  SendJson(res, GameSiteJson(*game, base));
}

void PlatformServer::Impl::Version(httplib::Response& res) {
  std::lock_guard lock(mu);
  // A preset version_reply is sent verbatim and overrides every other case.
  if (version_reply) {
    res.set_content(*version_reply, kJsonType);
    return;
  }
  // Without an offer, the reply names current_version with an empty url and note.
  if (!offer) {
    SendJson(res, Json{{"code", 0},
                       {"version", current_version},
                       {"url", ""},
                       {"note", ""}});
    return;
  }
  Json body{{"code", 0},
            {"version", offer->version},
            {"url", BaseUrl() + "/download/" + offer->file_name},
            {"note", offer->note}};
  // "sig" appears only when non-empty, while "size" is always sent.
  if (!offer->sig.empty()) body["sig"] = offer->sig;
  body["size"] = offer->size;
  SendJson(res, body);
}

void PlatformServer::Impl::Logout(const RecordedRequest& rec,
                                  httplib::Response& res) {
  {
    std::lock_guard lock(mu);
    // Ending an unknown id does nothing.
    accounts.EndSession(SidOf(rec));
  }
  // The cookie is cleared with Max-Age=0 even when there was no session.
  res.set_header("Set-Cookie",
                 std::string(kCookieName) + "=; Path=/; Max-Age=0; HttpOnly");
  SendJson(res, Json{{"code", 0}});
}

void PlatformServer::Impl::Download(const RecordedRequest& rec,
                                    const std::string& name,
                                    httplib::Response& res) {
  // The offer's shared_ptr is copied under the lock, so the transfer keeps the offer alive even if
  // it is replaced mid-download.
  std::shared_ptr<const UpdateOffer> current;
  std::optional<std::uint64_t> cutoff;
  {
    std::lock_guard lock(mu);
    if (offer && offer->file_name == name) current = offer;
    cutoff = download_cutoff;
  }
  if (!current) {
    res.status = 404;
    res.set_content(NotFoundPage("文件不存在"), kHtmlType);
    return;
  }
  std::shared_ptr<std::ifstream> file;
  // An offer either holds its bytes in memory or names a file. The file is opened once per request
  // and shared with the provider below.
  if (!current->bytes) {
    file = std::make_shared<std::ifstream>(current->file, std::ios::binary);
    if (!*file) {
      res.status = 404;
      res.set_content(NotFoundPage("文件不存在"), kHtmlType);
      return;
    }
  }

  // The size comes from the offer, not from the file on disk.
  const std::uint64_t size = current->size;
  std::uint64_t first = 0;
  std::uint64_t count = size;
  res.set_header("Accept-Ranges", "bytes");
  const ByteRange range =
      ParseByteRange(rec.Header("Range").value_or(""), size);
  if (range.kind == ByteRange::kUnsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  if (range.kind == ByteRange::kSatisfiable) {
    first = range.first;
    // Ranges are inclusive, so first 100 and last 199 give a count of 100.
    count = range.last - range.first + 1;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) +
                                        "-" + std::to_string(range.last) + "/" +
                                        std::to_string(size));
  }
  // A zero count, as for an empty file, sends headers only.
  if (count == 0) {
    res.set_header("Content-Type", "application/octet-stream");
    return;
  }

  // sent and buffer are shared across provider calls, so the count and the read buffer persist
  // between chunks.
  auto sent = std::make_shared<std::uint64_t>(0);
  auto buffer = std::make_shared<std::string>();
  // The provider reads the server's stopping flag through this pointer, so shutdown ends a
  // transfer at the next chunk.
  const std::atomic<bool>* stop = &stopping;
  res.set_content_provider(
      static_cast<size_t>(count), "application/octet-stream",
      [current, file, first, cutoff, sent, buffer, stop](
          size_t offset, size_t length, httplib::DataSink& sink) {
        if (*stop) return false;
        // Each chunk is at most 64 KiB.
        std::size_t n = std::min<std::size_t>(length, 1 << 16);
        if (cutoff) {
          if (*sent >= *cutoff) return false;  // drop the connection here
          // For example, with a cutoff of 100000 and 65536 bytes already sent, the next chunk is
          // 34464 bytes, and the call after that returns false.
          n = static_cast<std::size_t>(
              std::min<std::uint64_t>(n, *cutoff - *sent));
        }
        // offset counts from the start of the range, so the file position adds first.
        const std::uint64_t at = first + offset;
        const char* data = nullptr;
        if (current->bytes) {
          data = current->bytes->data() + at;
        } else {
          // The buffer is resized to this chunk and reused, and the stream seeks each time because
          // httplib supplies the offset.
          buffer->resize(n);
          file->seekg(static_cast<std::streamoff>(at));
          // A short or failed read ends the transfer.
          if (!file->read(buffer->data(), static_cast<std::streamsize>(n))) {
            return false;
          }
          data = buffer->data();
        }
        *sent += n;
        // The result of sink.write decides whether httplib asks for more.
        return sink.write(data, n);
      });
}

void PlatformServer::Impl::Page(const RecordedRequest& rec,
                                const std::string& path,
                                httplib::Response& res) {
  if (path == "/") return res.set_content(IndexPage(), kHtmlType);
  if (StartsWith(path, "/game/")) {
    // Six characters is the length of "/game/". The rest must be all digits, so "/game/2x" gives
    // 404.
    const auto gid = ParseInt(path.substr(6));
    const Game* game = gid ? FindGame(*gid) : nullptr;
    if (!game) {
      res.status = 404;
      return res.set_content(NotFoundPage("游戏不存在"), kHtmlType);
    }
    return res.set_content(GameSitePage(*game), kHtmlType);
  }

  const bool game_page = StartsWith(path, "/gameto/");
  // Paths outside this set get 404 before the lock is taken.
  if (!game_page && path != "/pay" && path != "/welfare" && path != "/user") {
    res.status = 404;
    return res.set_content(NotFoundPage("页面不存在"), kHtmlType);
  }
  std::optional<Account> account;
  {
    std::lock_guard lock(mu);
    // The account is copied so the page is rendered without holding mu.
    if (const Account* a = SignedInAccount(accounts, rec)) account = *a;
  }
  // A signed-out /user shows the forgot-password page, and the other private pages show the
  // sign-in notice; both are sent with the default status.
  if (!account && path == "/user")
    return res.set_content(ForgotPasswordPage(), kHtmlType);
  if (!account) return res.set_content(SignInNoticePage(), kHtmlType);

  if (game_page) {
    // "/gameto/<gid>/<sid>"
    const std::string rest = path.substr(8);
    const auto slash = rest.find('/');
    const auto gid = ParseInt(rest.substr(0, slash));
    const auto sid = slash == std::string::npos
                         ? std::nullopt
                         : ParseInt(rest.substr(slash + 1));
    const Game* game = gid ? FindGame(*gid) : nullptr;
    const GameServer* server = game && sid ? FindServer(*game, *sid) : nullptr;
    // A server that exists but is not open yet is answered like an unknown one.
    if (!server || !IsOpen(*server)) {
      res.status = 404;
      return res.set_content(NotFoundPage("游戏区服不存在或尚未开启"),
                             kHtmlType);
    }
    return res.set_content(GamePage(*game, *server, *account), kHtmlType);
  }
  if (path == "/pay") return res.set_content(PayPage(*account), kHtmlType);
  if (path == "/welfare")
    return res.set_content(WelfarePage(*account), kHtmlType);
  // /user is the only path left at this point.
  res.set_content(UserPage(*account), kHtmlType);
}

}  // namespace box::dev
