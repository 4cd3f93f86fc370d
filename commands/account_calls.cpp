// SPDX-License-Identifier: MIT
#include "commands/account_calls.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <QTimer>

#include "api/api_request.h"
#include "api/json_reply.h"
#include "api/user_summary.h"
#include "base/json_text.h"
#include "base/reply.h"
#include "base/run_log.h"
#include "base/text.h"
#include "base/url_text.h"
#include "browser/lobby_page.h"
#include "browser/page_nav.h"
#include "commands/alt_list_reply.h"
#include "commands/open_windows.h"
#include "commands/restore_games.h"
#include "commands/sign_out.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {

namespace {

constexpr char kNoConnection[] = "无法连接服务器";
constexpr char kNoConnectionCheck[] = "无法连接服务器，请检查网络";

// User names compare as the platform compares them: ASCII letters in any
// case.
bool SameUserName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char ch) {
      return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsSuccess(bool ok, const std::string& body) {
  return ok && LooksLikeObject(body) && JsonGetInt(body, "code", 0) == 0;
}

// A reply with code 401 says the account's session has expired. For the
// main account that ends it as the start-up probe does (stored session and
// cookie dropped) and returns the player to sign-in; an alt's tab shows it
// signed out (online dot off) until it signs in again.
void NoteExpiredSession(int32_t account_id, const std::string& body) {
  if (!LooksLikeObject(body) || JsonGetInt(body, "code", 0) != 401) return;
  if (account_id != 0) {
    SetAltOnline(account_id, false, "");
    LobbyRefresh();
    return;
  }
  // Without a session there is nothing to end (a page such as the settings
  // may ask before anyone has signed in).
  if (!g_main_session.signed_in && g_prefs.session_id.empty()) return;
  ForgetMainSession();
  ReturnToLogin();
}

// A page's read of the platform for an account: GET path in the account's
// profile. Without an answer the call is left without one, with `failure`
// as its message; an answer's body goes to on_body.
void AccountGet(
    const std::string& path, int32_t account_id, const char* failure,
    Reply reply,
    std::function<void(const std::string& body, const Reply& reply)> on_body) {
  SendApiRequest(ApiUrl(path), false, std::string(), AccountProfile(account_id),
                 [failure, on_body = std::move(on_body),
                  reply = std::move(reply)](bool ok, int, std::string body) {
                   if (!ok) {
                     Fail(reply, Failure::kNoAnswer, failure);
                     return;
                   }
                   on_body(body, reply);
                 });
}

// A game-data answer: the body's object, else `empty`.
void OnGameData(int32_t account_id, const std::string& body, const Reply& reply,
                const JsonValue& empty) {
  NoteExpiredSession(account_id, body);
  std::optional<std::string> object = PageObject(body);
  reply(true, object ? *object : JsonText(empty));
}

void OnUser(int32_t account_id, const std::string& body, const Reply& reply) {
  if (JsonGetInt(body, "code", 0) != 0) {
    NoteExpiredSession(account_id, body);
    reply(true, PageObject(body).value_or(ErrorReply("未登录")));
    return;
  }
  if (!LooksLikeObject(body)) {
    Fail(reply, Failure::kRefused, "服务器返回异常");
    return;
  }
  // The main row of the alt list shows the main account's wallet only.
  if (account_id == 0) g_main_session.wallet = JsonGetNumber(body, "wallet", 0);
  reply(true, UserSummaryJson(body));
}

void OnHome(int32_t account_id, const std::string& body, const Reply& reply) {
  std::optional<std::string> object = PageObject(body);
  if (!object) {
    Fail(reply, Failure::kNoAnswer, "服务器返回异常");
    return;
  }
  NoteExpiredSession(account_id, body);
  reply(true, *object);
}

std::string AltLoginBody(const std::string& user, const std::string& password) {
  return "username=" + UrlEncode(user) + "&password=" + UrlEncode(password) +
         "&remember=1";
}

// Completion of the silent re-sign-in of an alt whose session had expired.
void OnAltResignIn(int32_t id, const std::string& user, bool ok,
                   const std::string& body, const Reply& reply) {
  if (IsSuccess(ok, body)) {
    const std::string sid = JsonGetString(body, "sid", "");
    SetAltSid(id, sid);
    if (!sid.empty()) SetSessionCookie(AccountProfile(id), sid);
    SetAltOnline(id, true, user);
    OpenLobby(id);
    ReloadAltLobbyPage(id);
    LobbyRefresh();  // every tab strip shows the alt signed in again
    reply(true, AltListReply());
    return;
  }
  SetAltOnline(id, false, user);
  OpenAltAdd(user, id);
  Fail(reply, Failure::kRefused, "小号 " + user + " 登录已失效，请重新添加");
}

// An "altAdd" sign-in that did not end in a stored alt: its reservation is
// given back, and a profile made for an alt that no one else signs in as
// goes with its folder.
void ForgetFailedAltAdd(int32_t id) {
  if (ReleaseAltId(id)) DiscardAltProfile(id);
}

}  // namespace

void StartupProbe() {
  if (!g_prefs.session_id.empty())
    SetSessionCookie(AccountProfile(0), g_prefs.session_id);
  // The first window opens when the probe is answered, or as a failed probe
  // once its time is up; an answer after that changes nothing.
  auto answered = std::make_shared<bool>(false);
  QTimer::singleShot(CurrentApiTimeouts().probe_ms, [answered] {
    if (*answered) return;
    *answered = true;
    LogLine("[http] probe timed out");
    OpenLogin();
  });
  SendApiRequest(ApiUrl("/boxapi/user"), false, std::string(),
                 AccountProfile(0), [answered](bool ok, int, std::string body) {
                   if (*answered) return;
                   *answered = true;
                   const JsonFields got(body);
                   if (IsSuccess(ok, body)) {
                     const std::string name =
                         got.String("name", g_prefs.remember_user);
                     g_main_session.wallet = got.Number("wallet", 0);
                     SetMainSignedIn(name, name);
                     OpenLobby(0);
                     RestoreOpenGames();
                     return;
                   }
                   if (!body.empty() && got.Int("code", 0) == 401 &&
                       !g_prefs.session_id.empty()) {
                     ForgetMainSession();
                   }
                   OpenLogin();
                 });
}

void RequestUser(int32_t account_id, Reply reply) {
  AccountGet("/boxapi/user", account_id, kNoConnection, std::move(reply),
             [account_id](const std::string& body, const Reply& answer) {
               OnUser(account_id, body, answer);
             });
}

void RequestHome(int32_t account_id, Reply reply) {
  AccountGet("/boxapi/home", account_id, kNoConnection, std::move(reply),
             [account_id](const std::string& body, const Reply& answer) {
               OnHome(account_id, body, answer);
             });
}

void RequestServers(int32_t gid, int32_t account_id, Reply reply) {
  AccountGet("/boxapi/servers?gid=" + IntToString(gid), account_id,
             "无法获取区服", std::move(reply),
             [account_id](const std::string& body, const Reply& answer) {
               OnGameData(account_id, body, answer,
                          {{"opened", JsonValue::array()},
                           {"soon", JsonValue::array()},
                           {"total", 0}});
             });
}

void RequestGameSite(int32_t gid, int32_t account_id, Reply reply) {
  AccountGet("/boxapi/gamesite?gid=" + IntToString(gid), account_id,
             "无法获取游戏资料", std::move(reply),
             [account_id](const std::string& body, const Reply& answer) {
               OnGameData(account_id, body, answer, JsonValue::object());
             });
}

void AltAdd(const std::string& args, Reply reply) {
  const JsonFields fields(args);
  const std::string user = fields.String("username", "");
  const std::string password = fields.String("password", "");
  const std::string memo = fields.String("memo", "");
  const int32_t asked = fields.Int("id", 0);
  // Refused before any sign-in, what can never be an alt of this player: the
  // main account itself, and a name already listed (except when the add
  // window re-signs that very alt in, with its id).
  if (!user.empty() && g_main_session.signed_in &&
      SameUserName(user, g_main_session.username)) {
    Fail(reply, Failure::kRefused, "不能把主号 " + user + " 添加为小号",
         "username");
    return;
  }
  const AltAccount* listed = FindAlt(AltIdForUser(user));
  if (!user.empty() && listed && listed->user == user && asked != listed->id) {
    Fail(reply, Failure::kRefused, "小号 " + user + " 已在列表中", "username");
    return;
  }
  if (user.empty() || password.empty()) {
    Fail(reply, Failure::kRefused, "请输入账号和密码");
    return;
  }
  int32_t id = 0;
  const AltAccount* known = asked > 0 ? FindAlt(asked) : nullptr;
  if (known != nullptr && known->user == user) {
    id = asked;
  } else {
    // Reserved now, so sign-ins of two new alts that overlap get two ids.
    id = ReserveAltId(user);
  }
  if (id <= 0) {
    Fail(reply, Failure::kRefused, "小号数量已达上限");
    return;
  }
  // Only a new alt's profile may go again: a stored alt's has its pages.
  const bool fresh = FindAlt(id) == nullptr;
  SendApiRequest(ApiUrl("/boxapi/login"), true, AltLoginBody(user, password),
                 AccountProfile(id),
                 [id, fresh, user, password, memo, reply = std::move(reply)](
                     bool ok, int, std::string body) {
                   if (!ok) {
                     if (fresh) ForgetFailedAltAdd(id);
                     Fail(reply, Failure::kRefused, kNoConnectionCheck);
                     return;
                   }
                   const std::string j = ObjectOrServerError(body);
                   const JsonFields got(j);
                   if (got.Int("code", 0) != 0) {
                     if (fresh) ForgetFailedAltAdd(id);
                     reply(true, RefusalOrServerError(body, "password"));
                     return;
                   }
                   const AltStore before = g_alts;
                   UpsertAlt(id, user, memo, password);
                   SetAltOnline(id, true, user);
                   const std::string sid = got.String("sid", "");
                   SetAltSid(id, sid);
                   if (!LastAltsSaveFailure().empty()) {
                     // Not on disk: the list must not show it either.
                     const std::string failure = LastAltsSaveFailure();
                     g_alts.list = before.list;
                     g_alts.seq = before.seq;
                     if (fresh) ForgetFailedAltAdd(id);
                     reply(true, SaveFailedReply(failure));
                     return;
                   }
                   if (!sid.empty()) SetSessionCookie(AccountProfile(id), sid);
                   ReloadAltLobbyPage(id);  // a re-added alt's open page
                   reply(true, DoneReply());
                 });
}

void AltLaunch(const std::string& args, Reply reply) {
  const int32_t id = JsonGetInt(args, "id", 0);
  if (id <= 0) {
    OpenLobby(0);
    reply(true, DoneReply());
    return;
  }
  const AltAccount* alt = FindAlt(id);
  if (alt == nullptr) {
    Fail(reply, Failure::kRefused, "小号不存在");
    return;
  }
  SendApiRequest(
      ApiUrl("/boxapi/user"), false, std::string(), AccountProfile(id),
      [id, user = alt->user, reply = std::move(reply)](bool ok, int,
                                                       std::string body) {
        if (IsSuccess(ok, body)) {
          SetAltOnline(id, true, user);
          OpenLobby(id);
          reply(true, AltListReply());
          return;
        }
        if (!ok) {
          Fail(reply, Failure::kRefused, kNoConnectionCheck);
          return;
        }
        const std::string password = AltPassword(id);
        if (password.empty()) {
          OpenAltAdd(user, id);
          Fail(reply, Failure::kRefused, "小号 " + user + " 需要重新登录");
          return;
        }
        SendApiRequest(
            ApiUrl("/boxapi/login"), true, AltLoginBody(user, password),
            AccountProfile(id),
            [id, user, reply](bool again_ok, int, std::string again) {
              OnAltResignIn(id, user, again_ok, again, reply);
            });
      });
}

}  // namespace box
