// SPDX-License-Identifier: MIT
#include "commands/sign_in.h"

#include <string_view>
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

// The answer of login and register when their request does not complete (ok false); the captcha
// request instead answers an empty url.
constexpr char kCheckNetwork[] = "无法连接服务器，请检查网络";

// The register form's field a refusal of the platform is about. Its replies
// name none, so their wording decides: the captcha, else the password, else
// the account; the captcha when the text names none of them.
std::string_view RegisterFieldOf(const std::string& msg) {
  // The checks are substring searches in the message text, so a message naming both the captcha
  // and the password, such as "验证码或密码错误", still maps to "captcha".
  if (msg.find("验证码") != std::string::npos) return "captcha";
  if (msg.find("密码") != std::string::npos) return "password";
  if (msg.find("账号") != std::string::npos) return "username";
  return "captcha";
}

}  // namespace

void Login(const std::string& args, Reply reply) {
  const JsonFields fields(args);
  const std::string user = fields.String("username", "");
  std::string password = fields.String("password", "");
  // A page that sends no "remember" flag is treated as asking to be remembered.
  const bool remember = fields.Bool("remember", true);
  // Only an empty field is refused here, at once and without a request; a field of spaces goes to
  // the server as typed.
  if (user.empty() || password.empty()) {
    Fail(reply, Failure::kRefused, "请输入账号和密码");
    return;
  }
  const std::string body = "username=" + UrlEncode(user) +
                           "&password=" + UrlEncode(password) +
                           "&remember=" + (remember ? "1" : "0");
  // The request always goes through the main account's profile, whichever account's page asked.
  SendApiRequest(ApiUrl("/boxapi/login"), true, body, AccountProfile(0),
                 [user, remember, reply = std::move(reply)](
                     bool ok, int, std::string answer) {
                   if (!ok) {
                     Fail(reply, Failure::kRefused, kCheckNetwork);
                     return;
                   }
                   // Fields are read from ObjectOrServerError's text rather than the raw answer; a
                   // code missing from it reads as 0 and is taken as success.
                   const std::string j = ObjectOrServerError(answer);
                   const JsonFields got(j);
                   if (got.Int("code", 0) != 0) {
                     // The platform refuses the account and password as
                     // one: the password is what to type again.
                     reply(true, RefusalOrServerError(answer, "password"));
                     return;
                   }
                   // An empty sid leaves the cookie alone, but it is still stored as session_id
                   // below, replacing any stored one.
                   const std::string sid = got.String("sid", "");
                   if (!sid.empty()) SetSessionCookie(AccountProfile(0), sid);
                   // Nickname and username fall back to the name the player typed when the reply
                   // lacks them.
                   const std::string nickname = got.String("nickname", user);
                   SetMainSignedIn(got.String("username", user), nickname);
                   g_prefs.session_id = sid;
                   // With remember off, the remembered user name is cleared rather than kept.
                   g_prefs.remember_user = remember ? user : std::string();
                   SavePrefs();
                   // The answer is built afresh with the typed user name, not the server's.
                   reply(true, JsonText(JsonValue{{"code", 0},
                                                  {"username", user},
                                                  {"nickname", nickname}}));
                 });
}

// Nothing is checked before sending; empty or mismatched fields go to the server, whose refusal
// names the field.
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
  // The profile is captured so that the session cookie is set in the same profile that sent the
  // request and carries the captcha's session.
  QWebEngineProfile* profile = AccountProfile(account_id);
  SendApiRequest(
      ApiUrl("/boxapi/register"), true, body, profile,
      [profile, reply = std::move(reply)](bool ok, int, std::string answer) {
        if (!ok) {
          Fail(reply, Failure::kRefused, kCheckNetwork);
          return;
        }
        const std::string j = ObjectOrServerError(answer);
        const JsonFields got(j);
        if (got.Int("code", 0) == 0) {
          const std::string name = got.String("username", "");
          SetMainSignedIn(name, got.String("nickname", name));
          const std::string sid = got.String("sid", "");
          // Without a sid the stored session id is kept, but preferences are saved either way.
          if (!sid.empty()) {
            g_prefs.session_id = sid;
            SetSessionCookie(profile, sid);
          }
          SavePrefs();
          reply(true, j);
          return;
        }
        reply(true, RefusalOrServerError(
                        answer, RegisterFieldOf(got.String("msg", ""))));
      });
}

void RequestCaptcha(int32_t account_id, Reply reply) {
  QWebEngineProfile* profile = AccountProfile(account_id);
  SendApiRequest(
      ApiUrl("/boxapi/captcha"), false, std::string(), profile,
      [profile, account_id, reply = std::move(reply)](bool ok, int,
                                                      std::string answer) {
        // Fields come from the raw answer; the LooksLikeObject test keeps a non-object reply from
        // yielding an image.
        const JsonFields got(answer);
        const std::string img =
            LooksLikeObject(answer) ? got.String("img", "") : "";
        // Any failure answers an empty url rather than calling Fail.
        if (!ok || img.empty()) {
          reply(true, JsonText(JsonValue{{"url", ""}}));
          return;
        }
        const std::string sid = got.String("sid", "");
        if (!sid.empty()) {
          if (account_id == 0) {
            // Unlike login, nothing is saved here; the id is written when preferences are next
            // saved.
            g_prefs.session_id = sid;  // saved with the next change
          } else {
            SetAltSid(account_id, sid);
          }
          SetSessionCookie(profile, sid);
        }
        // The img field is taken as base64 PNG data and wrapped into a data URL the page can show
        // directly.
        reply(true,
              JsonText(JsonValue{{"url", "data:image/png;base64," + img}}));
      });
}

}  // namespace box
