// SPDX-License-Identifier: MIT
#include "commands/sign_in.h"

#include <utility>

#include "api/api_request.h"
#include "api/json_reply.h"
#include "base/json_text.h"
#include "base/reply.h"
#include "base/url_text.h"
#include "profile/request_context.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {

namespace {

constexpr char kNoConnection[] = "无法连接服务器，请检查网络";

}  // namespace

void Login(const std::string& args, Reply reply) {
  const std::string user = JsonGetString(args, "username", "");
  std::string password = JsonGetString(args, "password", "");
  const bool remember = JsonGetBool(args, "remember", true);
  if (user.empty() || password.empty()) {
    reply(true, ErrorReply("请输入账号和密码"));
    return;
  }
  const std::string body = "username=" + UrlEncode(user) +
                           "&password=" + UrlEncode(password) +
                           "&remember=" + (remember ? "1" : "0");
  SendApiRequest(
      ApiUrl("/boxapi/login"), true, body, nullptr,
      [user, remember, reply = std::move(reply)](bool ok, int,
                                                 std::string answer) {
        if (!ok) {
          reply(true, ErrorReply(kNoConnection));
          return;
        }
        const std::string j = ObjectOrServerError(answer);
        if (JsonGetInt(j, "code", 0) != 0) {
          reply(true, j);
          return;
        }
        const std::string sid = JsonGetString(j, "sid", "");
        if (!sid.empty()) SetSessionCookie(nullptr, sid);
        const std::string nickname = JsonGetString(j, "nickname", user);
        g_main_session.signed_in = true;
        g_main_session.username = JsonGetString(j, "username", user);
        g_main_session.nickname = nickname;
        ClaimUnownedAlts();
        g_prefs.session_id = sid;
        g_prefs.remember_user = remember ? user : std::string();
        SavePrefs();
        reply(true, "{\"code\":0,\"username\":" + JsonQuote(user) +
                        ",\"nickname\":" + JsonQuote(nickname) + "}");
      });
}

void Register(const std::string& args, int32_t account_id, Reply reply) {
  const std::string captcha = JsonGetString(args, "captcha", "");
  const std::string confirm = JsonGetString(args, "password_confirm", "");
  const std::string password = JsonGetString(args, "password", "");
  const std::string user = JsonGetString(args, "username", "");
  const std::string body = "username=" + UrlEncode(user) +
                           "&password=" + UrlEncode(password) +
                           "&password_confirm=" + UrlEncode(confirm) +
                           "&captcha=" + UrlEncode(captcha);
  QWebEngineProfile* context = AccountRequestContext(account_id);
  SendApiRequest(
      ApiUrl("/boxapi/register"), true, body, context,
      [context, reply = std::move(reply)](bool ok, int, std::string answer) {
        if (!ok) {
          reply(true, ErrorReply(kNoConnection));
          return;
        }
        const std::string j = ObjectOrServerError(answer);
        if (JsonGetInt(j, "code", 0) == 0) {
          const std::string name = JsonGetString(j, "username", "");
          g_main_session.signed_in = true;
          g_main_session.username = name;
          g_main_session.nickname = JsonGetString(j, "nickname", name);
          ClaimUnownedAlts();
          const std::string sid = JsonGetString(j, "sid", "");
          if (!sid.empty()) {
            g_prefs.session_id = sid;
            SetSessionCookie(context, sid);
          }
          SavePrefs();
        }
        reply(true, j);
      });
}

void RequestCaptcha(int32_t account_id, Reply reply) {
  QWebEngineProfile* context = AccountRequestContext(account_id);
  SendApiRequest(
      ApiUrl("/boxapi/captcha"), false, std::string(), context,
      [context, account_id, reply = std::move(reply)](bool ok, int,
                                                      std::string answer) {
        const std::string img =
            LooksLikeObject(answer) ? JsonGetString(answer, "img", "") : "";
        if (!ok || img.empty()) {
          reply(true, "{\"url\":\"\"}");
          return;
        }
        const std::string sid = JsonGetString(answer, "sid", "");
        if (!sid.empty()) {
          if (account_id == 0) {
            g_prefs.session_id = sid;  // saved with the next change
          } else {
            SetAltSid(account_id, sid);
          }
          SetSessionCookie(context, sid);
        }
        // The server sends base64 text, which needs no escaping; anything
        // else is escaped so that the answer stays one JSON object.
        reply(true, "{\"url\":\"data:image/png;base64," +
                        JsonEscape(img, true) + "\"}");
      });
}

}  // namespace box
