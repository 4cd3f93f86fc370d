// SPDX-License-Identifier: MIT
#include "commands/sign_in.h"

#include <utility>

#include "api/api_request.h"
#include "api/json_reply.h"
#include "base/json_text.h"
#include "base/reply.h"
#include "base/url_text.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {

namespace {

constexpr char kNoConnection[] = "无法连接服务器，请检查网络";

}  // namespace

void Login(const std::string& args, Reply reply) {
  const JsonFields fields(args);
  const std::string user = fields.String("username", "");
  std::string password = fields.String("password", "");
  const bool remember = fields.Bool("remember", true);
  if (user.empty() || password.empty()) {
    reply(true, ErrorReply("请输入账号和密码"));
    return;
  }
  const std::string body = "username=" + UrlEncode(user) +
                           "&password=" + UrlEncode(password) +
                           "&remember=" + (remember ? "1" : "0");
  SendApiRequest(ApiUrl("/boxapi/login"), true, body, AccountProfile(0),
                 [user, remember, reply = std::move(reply)](
                     bool ok, int, std::string answer) {
                   if (!ok) {
                     reply(true, ErrorReply(kNoConnection));
                     return;
                   }
                   const std::string j = ObjectOrServerError(answer);
                   const JsonFields got(j);
                   if (got.Int("code", 0) != 0) {
                     reply(true, j);
                     return;
                   }
                   const std::string sid = got.String("sid", "");
                   if (!sid.empty()) SetSessionCookie(AccountProfile(0), sid);
                   const std::string nickname = got.String("nickname", user);
                   g_main_session.signed_in = true;
                   g_main_session.username = got.String("username", user);
                   g_main_session.nickname = nickname;
                   ClaimUnownedAlts();
                   g_prefs.session_id = sid;
                   g_prefs.remember_user = remember ? user : std::string();
                   SavePrefs();
                   reply(true, "{\"code\":0,\"username\":" + JsonQuote(user) +
                                   ",\"nickname\":" + JsonQuote(nickname) +
                                   "}");
                 });
}

void Register(const std::string& args, int32_t account_id, Reply reply) {
  const JsonFields fields(args);
  const std::string captcha = fields.String("captcha", "");
  const std::string confirm = fields.String("password_confirm", "");
  const std::string password = fields.String("password", "");
  const std::string user = fields.String("username", "");
  const std::string body = "username=" + UrlEncode(user) +
                           "&password=" + UrlEncode(password) +
                           "&password_confirm=" + UrlEncode(confirm) +
                           "&captcha=" + UrlEncode(captcha);
  QWebEngineProfile* profile = AccountProfile(account_id);
  SendApiRequest(
      ApiUrl("/boxapi/register"), true, body, profile,
      [profile, reply = std::move(reply)](bool ok, int, std::string answer) {
        if (!ok) {
          reply(true, ErrorReply(kNoConnection));
          return;
        }
        const std::string j = ObjectOrServerError(answer);
        const JsonFields got(j);
        if (got.Int("code", 0) == 0) {
          const std::string name = got.String("username", "");
          g_main_session.signed_in = true;
          g_main_session.username = name;
          g_main_session.nickname = got.String("nickname", name);
          ClaimUnownedAlts();
          const std::string sid = got.String("sid", "");
          if (!sid.empty()) {
            g_prefs.session_id = sid;
            SetSessionCookie(profile, sid);
          }
          SavePrefs();
        }
        reply(true, j);
      });
}

void RequestCaptcha(int32_t account_id, Reply reply) {
  QWebEngineProfile* profile = AccountProfile(account_id);
  SendApiRequest(ApiUrl("/boxapi/captcha"), false, std::string(), profile,
                 [profile, account_id, reply = std::move(reply)](
                     bool ok, int, std::string answer) {
                   const JsonFields got(answer);
                   const std::string img =
                       LooksLikeObject(answer) ? got.String("img", "") : "";
                   if (!ok || img.empty()) {
                     reply(true, "{\"url\":\"\"}");
                     return;
                   }
                   const std::string sid = got.String("sid", "");
                   if (!sid.empty()) {
                     if (account_id == 0) {
                       g_prefs.session_id = sid;  // saved with the next change
                     } else {
                       SetAltSid(account_id, sid);
                     }
                     SetSessionCookie(profile, sid);
                   }
                   // The server sends base64 text, which needs no escaping;
                   // anything else is escaped so that the answer stays one JSON
                   // object.
                   reply(true, "{\"url\":\"data:image/png;base64," +
                                   JsonEscape(img, true) + "\"}");
                 });
}

}  // namespace box
