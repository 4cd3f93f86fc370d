// SPDX-License-Identifier: MIT
// The dev platform server over real loopback HTTP: sign-in, sessions,
// registration with captcha, records of what arrived, canned replies, pages.
#include "tools/devserver/platform_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "tests/devserver/raw_http.h"
#include "tools/devserver/platform_accounts.h"
#include "tools/swf/demo_game.h"

namespace box::dev {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using Json = nlohmann::json;

class PlatformServerTest : public ::testing::Test {
 protected:
  // Each test gets its own started server and a client aimed at that server's BaseUrl.
  void SetUp() override {
    ASSERT_TRUE(server_.Start(0));
    client_ = std::make_unique<httplib::Client>(server_.BaseUrl());
  }

  // Sessions travel in the VAVAZO cookie; this helper sends it as the whole Cookie header.
  static httplib::Headers WithSession(const std::string& sid) {
    return {{"Cookie", "VAVAZO=" + sid}};
  }

  // GET or POST and the reply parsed as JSON (discarded on a bad body).
  Json GetJson(const std::string& path, const std::string& sid = "") {
    // An empty sid sends no Cookie header at all, which is how the anonymous cases are made. Every
    // call also expects status 200 and the UTF-8 JSON content type, so errors such as 401 and 404
    // show up only as codes in the body.
    auto res =
        client_->Get(path, sid.empty() ? httplib::Headers{} : WithSession(sid));
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"),
              "application/json; charset=utf-8");
    return Json::parse(res->body, nullptr, false);
  }
  // Unlike GetJson, this checks neither status nor content type; callers see only the parsed body.
  Json PostForm(const std::string& path, const std::string& body,
                const std::string& sid = "") {
    auto res =
        client_->Post(path, sid.empty() ? httplib::Headers{} : WithSession(sid),
                      body, "application/x-www-form-urlencoded");
    EXPECT_TRUE(res);
    if (!res) return {};
    return Json::parse(res->body, nullptr, false);
  }
  // Returns the sid from the reply, or an empty string when sign-in fails, because value() falls
  // back when the key is missing.
  std::string Login(const std::string& user, const std::string& password) {
    Json j =
        PostForm("/boxapi/login",
                 "username=" + user + "&password=" + password + "&remember=1");
    return j.value("sid", "");
  }
  // A fresh captcha session and the captcha's text.
  std::pair<std::string, std::string> NewCaptcha(const std::string& sid = "") {
    // The captcha text is read back from the server, not from the picture. An unknown sid gives an
    // empty text.
    Json j = GetJson("/boxapi/captcha", sid);
    const std::string got = j.value("sid", "");
    return {got, server_.CaptchaText(got).value_or("")};
  }

  PlatformServer server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(PlatformServerTest, LoginAnswersEachCase) {
  struct Case {
    std::string body;
    int code;
    std::string msg;
  };
  // Code 0 is success, and 1 means an empty username or password, including an empty body. Code 2
  // covers a wrong password, an unknown user and a name differing only in case, so ALICE is
  // refused.
  const std::vector<Case> cases = {
      {"username=alice&password=alice123&remember=1", 0, ""},
      {"username=xiao02&password=xiao0202&remember=0", 0, ""},
      {"username=alice&password=alice124&remember=1", 2, "账号或密码错误"},
      {"username=nobody&password=alice123&remember=1", 2, "账号或密码错误"},
      {"username=ALICE&password=alice123&remember=1", 2, "账号或密码错误"},
      {"username=&password=alice123&remember=1", 1, "请输入账号和密码"},
      {"username=alice&password=&remember=1", 1, "请输入账号和密码"},
      {"", 1, "请输入账号和密码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = client_->Post("/boxapi/login", c.body,
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const Json j = Json::parse(res->body);
    EXPECT_EQ(j["code"], c.code);
    if (c.code == 0) {
      // Success returns a 32-character sid and sets it as an HttpOnly cookie on path /. Failures
      // carry neither a sid nor a cookie.
      const std::string sid = j["sid"];
      EXPECT_EQ(sid.size(), 32u);
      EXPECT_EQ(res->get_header_value("Set-Cookie"),
                "VAVAZO=" + sid + "; Path=/; HttpOnly");
    } else {
      EXPECT_EQ(j["msg"], c.msg);
      EXPECT_FALSE(j.contains("sid"));
      EXPECT_FALSE(res->has_header("Set-Cookie"));
    }
  }
}

TEST_F(PlatformServerTest, LoginReplyNamesTheAccount) {
  auto res = client_->Post("/boxapi/login",
                           "username=alice&password=alice123&remember=1",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  const std::string sid = Json::parse(res->body)["sid"];
  // Compared as raw text so the key order code, sid, username, nickname is checked, not only the
  // values.
  EXPECT_EQ(res->body,
            "{\"code\":0,\"sid\":\"" + sid +
                "\",\"username\":\"alice\",\"nickname\":\"爱丽丝\"}");
  EXPECT_EQ(server_.SessionUser(sid), "alice");
}

TEST_F(PlatformServerTest, PasswordWithFormSpecialCharactersSignsIn) {
  // The password holds each character that form encoding treats specially, plus one non-ASCII
  // character.
  server_.AddAccount({"dave", "p&ss= w+rd中", "", 0, 0, "", "", ""});
  // In form encoding %26 is &, %3D is =, + is a space and %2B is a literal plus, so the server
  // must decode the form before comparing. Sent unencoded, the & splits the field and sign-in
  // fails.
  const std::string sid = Login("dave", "p%26ss%3D+w%2Brd%E4%B8%AD");
  EXPECT_FALSE(sid.empty());
  EXPECT_TRUE(Login("dave", "p&ss= w+rd中").empty());
}

TEST_F(PlatformServerTest, PasswordsAreStoredAsSaltedHashes) {
  // A fresh store with no server already holds alice, stored in the argon2id hash format.
  AccountStore store;
  const Account* alice = store.Find("alice");
  ASSERT_NE(alice, nullptr);
  EXPECT_THAT(alice->password_hash, ::testing::StartsWith("$argon2id$"));
  EXPECT_THAT(alice->password_hash, ::testing::Not(HasSubstr("alice123")));
  // The same password under another name gives a different hash, showing a per-account salt, while
  // CheckPassword still accepts it.
  store.Upsert({"twin", "alice123", "", 0, 0, "", "", ""});
  EXPECT_NE(store.Find("twin")->password_hash, alice->password_hash);  // salted
  EXPECT_TRUE(store.CheckPassword("twin", "alice123"));
}

TEST_F(PlatformServerTest, UserReplyHasTheAccountFigures) {
  const std::string sid = Login("alice", "alice123");
  const Json j = GetJson("/boxapi/user", sid);
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["name"], "alice");
  EXPECT_EQ(j["uid"], 10001);
  EXPECT_EQ(j["reg_at"], "2025-03-02 10:11:12");
  EXPECT_EQ(j["phone"], "138****8000");
  EXPECT_EQ(j["pwd_at"], "2026-10-01");
  // 100 is sent as an integer, 12.5 as a fraction.
  auto res = client_->Get("/boxapi/user", WithSession(sid));
  // The raw body is checked because the parsed Json would not show how each number was written.
  EXPECT_THAT(res->body, HasSubstr("\"wallet\":12.5,\"recharge\":100,"));
}

TEST_F(PlatformServerTest, RequestsNeedingASessionAnswer401Otherwise) {
  const std::string alice = Login("alice", "alice123");
  const std::string bob = Login("bob2", "bob12345");
  // Every way of lacking a valid session must produce exactly this object.
  const Json expired = {{"code", 401}, {"msg", "登录已过期，请重新登录"}};
  for (const char* path : {"/boxapi/user", "/boxapi/home"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GetJson(path), expired);  // no cookie
    // A well-formed sid that was never issued is refused just like a missing cookie.
    EXPECT_EQ(GetJson(path, "0123456789abcdef0123456789abcdef"), expired);
    EXPECT_EQ(GetJson(path, alice)["code"], 0);
  }

  // Ending one session leaves other accounts' sessions working.
  server_.ExpireSession(alice);
  EXPECT_EQ(GetJson("/boxapi/user", alice), expired);
  EXPECT_EQ(GetJson("/boxapi/home", alice), expired);
  EXPECT_EQ(GetJson("/boxapi/user", bob)["name"], "bob2");

  // By account: both of carol's sessions end, bob's stays.
  const std::string carol1 = Login("carol", "carol123");
  const std::string carol2 = Login("carol", "carol123");
  server_.ExpireSessionsOf("carol");
  EXPECT_EQ(GetJson("/boxapi/user", carol1), expired);
  EXPECT_EQ(GetJson("/boxapi/user", carol2), expired);
  EXPECT_EQ(GetJson("/boxapi/user", bob)["name"], "bob2");

  // After all sessions end, old sids fail, but the account can still sign in afresh.
  server_.ExpireAllSessions();
  EXPECT_EQ(GetJson("/boxapi/user", bob), expired);
  // A new sign-in works again.
  EXPECT_EQ(GetJson("/boxapi/user", Login("bob2", "bob12345"))["code"], 0);
}

TEST_F(PlatformServerTest, SessionLifetimeApplies) {
  // With a zero lifetime, sign-in still returns a sid, but the session has already lapsed by its
  // first use.
  server_.SetSessionLifetime(std::chrono::seconds(0));
  const std::string sid = Login("alice", "alice123");
  ASSERT_FALSE(sid.empty());
  EXPECT_EQ(GetJson("/boxapi/user", sid)["code"], 401);
}

TEST_F(PlatformServerTest, SessionCookieIsFoundAmongOtherCookies) {
  const std::string sid = Login("carol", "carol123");
  // The session cookie sits between others, so the server must split the Cookie header and find it
  // by name.
  auto res = client_->Get(
      "/boxapi/user", {{"Cookie", "theme=dark; VAVAZO=" + sid + "; lang=zh"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(Json::parse(res->body)["name"], "carol");
}

TEST_F(PlatformServerTest, LogoutEndsTheSession) {
  const std::string sid = Login("alice", "alice123");
  // Logout sends a cookie with Max-Age=0 and drops the session on the server, so SessionUser no
  // longer knows the sid.
  auto res = client_->Get("/logout", WithSession(sid));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"code\":0}");
  EXPECT_THAT(res->get_header_value("Set-Cookie"), HasSubstr("Max-Age=0"));
  EXPECT_EQ(GetJson("/boxapi/user", sid)["code"], 401);
  EXPECT_EQ(server_.SessionUser(sid), std::nullopt);
  // Without a session it still answers.
  EXPECT_EQ(GetJson("/logout")["code"], 0);
}

TEST_F(PlatformServerTest, HomeListsGamesAndServersAnswerPerGame) {
  const Json home = GetJson("/boxapi/home", Login("alice", "alice123"));
  // The home reply's user block holds only name, nickname and wallet.
  EXPECT_EQ(
      home["user"],
      (Json{{"name", "alice"}, {"nickname", "爱丽丝"}, {"wallet", 12.5}}));
  EXPECT_FALSE(home["notice"].get<std::string>().empty());
  ASSERT_GE(home["games"].size(), 3u);
  const Json& first = home["games"][0];
  EXPECT_EQ(first["gid"], 1);
  EXPECT_EQ(first["name"], "龙城霸业");
  for (const char* key : {"tag", "desc", "color", "servers"})
    EXPECT_TRUE(first.contains(key));

  const Json servers = GetJson("/boxapi/servers?gid=1");
  EXPECT_EQ(servers["code"], 0);
  EXPECT_EQ(servers["gid"], 1);
  // The server count in the home listing must equal the opened list, and total must be opened plus
  // soon.
  EXPECT_EQ(servers["opened"].size(), first["servers"]);
  EXPECT_EQ(servers["total"],
            servers["opened"].size() + servers["soon"].size());
  EXPECT_EQ(servers["opened"][0]["hot"], 1);

  const Json site = GetJson("/boxapi/gamesite?gid=1");
  EXPECT_EQ(site["name"], "龙城霸业");
  EXPECT_EQ(site["site_url"], server_.BaseUrl() + "/game/1");
  EXPECT_TRUE(site["screens"].is_array());

  // An unknown, non-numeric, missing or zero gid gives code 404 inside a 200 reply, since GetJson
  // checks the status.
  for (const char* path : {"/boxapi/servers?gid=99", "/boxapi/servers?gid=x",
                           "/boxapi/servers", "/boxapi/gamesite?gid=0"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GetJson(path), (Json{{"code", 404}, {"msg", "游戏不存在"}}));
  }
}

TEST_F(PlatformServerTest, CaptchaOpensASessionOrKeepsAValidOne) {
  // Without a cookie, the captcha call opens a new 32-character session with no user yet.
  // SessionUser then returns an empty string rather than nullopt.
  const auto [sid, text] = NewCaptcha();
  EXPECT_EQ(sid.size(), 32u);
  EXPECT_THAT(text, ::testing::MatchesRegex("[0-9][0-9][0-9][0-9]"));
  EXPECT_EQ(server_.SessionUser(sid), "");

  // A valid session, anonymous or signed in, is kept; an expired one is replaced with a new sid.
  const auto [again, text2] = NewCaptcha(sid);
  EXPECT_EQ(again, sid);

  const std::string alice = Login("alice", "alice123");
  EXPECT_EQ(NewCaptcha(alice).first, alice);
  server_.ExpireSession(alice);
  EXPECT_NE(NewCaptcha(alice).first, alice);
}

TEST_F(PlatformServerTest, RegistrationChecksCaptchaAndFields) {
  struct Case {
    std::string form;  // after "username="
    bool right_captcha;
    int code;
    std::string msg;
  };
  // A wrong captcha alone gives code 3. Usernames must be 4 to 16 letters or digits, so 2 or 17
  // characters, or an encoded space, give 6. A short password gives 7, mismatched passwords 4 and
  // a taken name 5.
  const std::vector<Case> cases = {
      {"newbie&password=secret1&password_confirm=secret1", false, 3,
       "验证码错误"},
      {"ab&password=secret1&password_confirm=secret1", true, 6,
       "账号需为4-16位字母或数字"},
      {"abcdefghijklmnopq&password=secret1&password_confirm=secret1", true, 6,
       "账号需为4-16位字母或数字"},
      {"new%20bie&password=secret1&password_confirm=secret1", true, 6,
       "账号需为4-16位字母或数字"},
      {"newbie&password=12345&password_confirm=12345", true, 7, "密码至少6位"},
      {"newbie&password=secret1&password_confirm=secret2", true, 4,
       "两次输入的密码不一致"},
      {"alice&password=secret1&password_confirm=secret1", true, 5,
       "账号已存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const auto [sid, text] = NewCaptcha();
    // The wrong answer is the right one plus one, modulo 10000, so it is always another number.
    // For example, 9999 becomes 0, and to_string drops leading zeros, so 0042 becomes 43, which is
    // still not the text.
    const std::string captcha =
        c.right_captcha ? text : std::to_string((std::stoi(text) + 1) % 10000);
    const Json j = PostForm("/boxapi/register",
                            "username=" + c.form + "&captcha=" + captcha, sid);
    EXPECT_EQ(j, (Json{{"code", c.code}, {"msg", c.msg}}));
  }
  // No failed attempt created the account, not even the one whose only fault was the captcha.
  EXPECT_FALSE(server_.HasAccount("newbie"));
}

TEST_F(PlatformServerTest, RegistrationSignsTheNewAccountIn) {
  const auto [sid, text] = NewCaptcha();
  const Json j = PostForm(
      "/boxapi/register",
      "username=newbie&password=secret1&password_confirm=secret1&captcha=" +
          text + "%20",  // spaces around the captcha are forgiven
      sid);
  // Registration returns a new sid already signed in, the nickname defaults to the username, and
  // the password then works for ordinary sign-in.
  ASSERT_EQ(j["code"], 0) << j.dump();
  EXPECT_EQ(j["username"], "newbie");
  EXPECT_EQ(j["nickname"], "newbie");
  const std::string new_sid = j["sid"];
  EXPECT_EQ(GetJson("/boxapi/user", new_sid)["name"], "newbie");
  EXPECT_FALSE(Login("newbie", "secret1").empty());
}

TEST_F(PlatformServerTest, CaptchaServesOneAttemptAndOnlyItsSession) {
  const auto [sid, text] = NewCaptcha();
  const std::string good =
      "username=newbie&password=secret1&password_confirm=secret1&captcha=" +
      text;
  // Another session's captcha does not count.
  const auto [other, other_text] = NewCaptcha();
  // A captcha belongs to the session that fetched it: the right text under another session, or
  // under none, gets code 3.
  EXPECT_EQ(PostForm("/boxapi/register", good, other)["code"], 3);
  EXPECT_EQ(PostForm("/boxapi/register", good)["code"], 3);  // no session
  // A failed attempt uses the captcha up.
  EXPECT_EQ(PostForm("/boxapi/register", good + "0", sid)["code"], 3);
  // After the miss, even the right text is refused, and CaptchaText has nothing left for that
  // session.
  EXPECT_EQ(PostForm("/boxapi/register", good, sid)["code"], 3);
  EXPECT_EQ(server_.CaptchaText(sid), std::nullopt);
}

TEST_F(PlatformServerTest, RecordsKeepHeadersInOrderAndBodiesAsSent) {
  const std::string body = "username=a%26b%3Dc&password=x%20y&remember=1";
  // Written by hand so that header order, header names and the undecoded body are exactly known.
  // The second request is pipelined on the same connection and asks the server to close
  // afterwards.
  const std::string request =
      "POST /boxapi/login?from=box HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\n"
      "User-Agent: test-agent/1.0\r\n"
      "X-Requested-With: XMLHttpRequest\r\n"
      "Cookie: VAVAZO=abc\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body +
      // A second request on the same connection, sent at once.
      "GET /boxapi/version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
      "close\r\n\r\n";
  const std::string answer =
      box::test::RawHttpExchange(server_.port(), request);
  // The login gets code 2, since a&b=c is no account, but both replies arrive, so the pipelined
  // request was served too.
  EXPECT_THAT(answer, HasSubstr("\"code\":2"));
  EXPECT_THAT(answer, HasSubstr("\"version\":\"1.0.0\""));

  // Records keep headers in arrival order under their sent names, the target with its query, the
  // path without it, and the body still percent-encoded.
  const auto records = server_.Requests();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].method, "POST");
  EXPECT_EQ(records[0].target, "/boxapi/login?from=box");
  EXPECT_EQ(records[0].path, "/boxapi/login");
  EXPECT_THAT(
      records[0].headers,
      ElementsAre(Pair("Host", "127.0.0.1"),
                  Pair("User-Agent", "test-agent/1.0"),
                  Pair("X-Requested-With", "XMLHttpRequest"),
                  Pair("Cookie", "VAVAZO=abc"),
                  Pair("Content-Type", "application/x-www-form-urlencoded"),
                  Pair("Content-Length", std::to_string(body.size()))));
  EXPECT_EQ(records[0].body, body);
  // Header finds a name regardless of case, and Cookie picks one cookie out of the Cookie header.
  // Both give nullopt when nothing matches.
  EXPECT_EQ(records[0].Header("user-agent"), "test-agent/1.0");
  EXPECT_EQ(records[0].Cookie("VAVAZO"), "abc");
  EXPECT_EQ(records[1].target, "/boxapi/version");
  EXPECT_THAT(records[1].headers, ElementsAre(Pair("Host", "127.0.0.1"),
                                              Pair("Connection", "close")));
  EXPECT_EQ(records[1].Cookie("VAVAZO"), std::nullopt);
  EXPECT_EQ(records[1].Header("Cookie"), std::nullopt);

  // RequestsTo selects records by path, and ClearRequests empties the log.
  EXPECT_EQ(server_.RequestsTo("/boxapi/version").size(), 1u);
  server_.ClearRequests();
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(PlatformServerTest, OverridesAnswerInsteadOfThePlatform) {
  struct Case {
    std::string path;
    int status;
    std::string content_type;
    std::string body;
  };
  // Overrides replace status, content type and body wholesale. The cases include truncated JSON, a
  // 204 with no content type, an error status and an 8 MiB body.
  const std::vector<Case> cases = {
      {"/boxapi/login", 200, "text/plain", "hello"},
      {"/boxapi/home", 200, "application/json",
       "{\"code\":0,\"games\":[{\"gid\""},
      {"/boxapi/user", 404, "text/html", "<html><body>Not Found</body></html>"},
      {"/boxapi/version", 204, "", ""},
      {"/boxapi/servers", 500, "application/json", "{\"code\":500}"},
      {"/boxapi/gamesite", 200, "application/json", std::string(8 << 20, 'x')},
  };
  // All overrides are set before any request, so they are shown to hold side by side.
  for (const auto& c : cases)
    server_.Override(c.path, c.status, c.content_type, c.body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Login is reached by POST here and the other paths by GET with ?gid=1, so an override on a
    // bare path also catches that path with a query.
    auto res = c.path == "/boxapi/login"
                   ? client_->Post(c.path, "username=alice",
                                   "application/x-www-form-urlencoded")
                   : client_->Get(c.path + "?gid=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
  }
  // Requests answered by an override still go into the request log.
  EXPECT_EQ(server_.RequestsTo("/boxapi/gamesite").size(),
            1u);  // still recorded

  // Clearing one override restores only that path's normal answer; ClearOverrides removes the
  // rest.
  server_.ClearOverride("/boxapi/servers");
  EXPECT_EQ(GetJson("/boxapi/servers?gid=1")["code"], 0);
  server_.ClearOverrides();
  EXPECT_EQ(GetJson("/boxapi/version")["code"], 0);
}

TEST_F(PlatformServerTest, OverrideWithQueryMatchesOnlyThatTarget) {
  // An override keyed with a query matches only that exact target; gid=1 still reaches the normal
  // handler.
  server_.Override("/boxapi/servers?gid=2", 200, "text/plain", "seven");
  auto res = client_->Get("/boxapi/servers?gid=2");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "seven");
  EXPECT_EQ(GetJson("/boxapi/servers?gid=1")["code"], 0);
}

TEST_F(PlatformServerTest, UnknownPathsAndWrongMethods) {
  // An unknown API path gets 404, a known one with the wrong method 405, and an unknown page 404
  // with an HTML body.
  auto res = client_->Get("/boxapi/nothing");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  res = client_->Get("/boxapi/login");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
  res = client_->Get("/no/such/page");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("text/html"));
}

TEST_F(PlatformServerTest, PagesShowTheSignedInAccount) {
  const std::string sid = Login("alice", "alice123");
  struct Case {
    std::string path;
    std::string expect;
    std::string anonymous;  // what a visitor without a session sees
  };
  // Anonymous visitors see this sign-in notice on the game, pay and welfare pages; the user page
  // shows a forgot-password element instead.
  const std::string notice = "id=\"signin-required\"";
  const std::vector<Case> cases = {
      {"/gameto/1/3", "<embed id=\"stage\" src=\"/static/game.swf?gid=1\"",
       notice},
      {"/gameto/1/3", "双线3服", notice},
      {"/pay", "充值中心", notice},
      {"/pay", "12.5 元", notice},
      {"/welfare", "福利中心", notice},
      {"/user", "138****8000", "id=\"forgot-password\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client_->Get(c.path, WithSession(sid));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"),
              "text/html; charset=utf-8");
    EXPECT_THAT(res->body, HasSubstr(c.expect));
    // Each page names the signed-in account, and the anonymous copy must not mention alice
    // anywhere.
    EXPECT_THAT(res->body, HasSubstr("当前账号：alice"));

    auto anonymous = client_->Get(c.path);
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 200);
    EXPECT_THAT(anonymous->body, HasSubstr(c.anonymous));
    EXPECT_THAT(anonymous->body, ::testing::Not(HasSubstr("alice")));
  }
  // Server 4 of game 1, game 9, a missing server number and non-numeric parts all give 404, even
  // when signed in.
  for (const char* path :
       {"/gameto/1/4", "/gameto/9/1", "/gameto/1", "/gameto/x/y"}) {
    SCOPED_TRACE(path);
    auto res = client_->Get(path, WithSession(sid));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);  // unknown, or not opened yet
  }
}

TEST_F(PlatformServerTest, GameMovieIsAWellFormedSwf) {
  auto res = client_->Get("/static/game.swf");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"),
            "application/x-shockwave-flash");
  const std::string& swf = res->body;
  ASSERT_GE(swf.size(), 21u);
  EXPECT_EQ(swf.substr(0, 3), "FWS");
  const auto u8 = [&](size_t i) { return static_cast<unsigned char>(swf[i]); };
  // The header's length field is little-endian and must equal the whole body, as the FWS signature
  // marks an uncompressed movie.
  const uint32_t length =
      u8(4) | u8(5) << 8 | u8(6) << 16 | static_cast<uint32_t>(u8(7)) << 24;
  EXPECT_EQ(length, swf.size());
  // Frame rectangle, then rate and count, then tags up to End.
  const int nbits = u8(8) >> 3;
  size_t pos = 8 + (5 + 4 * static_cast<size_t>(nbits) + 7) / 8;
  EXPECT_EQ(u8(pos + 2) | u8(pos + 3) << 8, 1);  // one frame
  pos += 4;
  std::vector<int> tags;
  while (pos + 2 <= swf.size()) {
    // Each little-endian tag header holds the tag code in its upper ten bits and the length in its
    // lower six. A length of 0x3f means a 32-bit length follows.
    const int header = u8(pos) | u8(pos + 1) << 8;
    tags.push_back(header >> 6);
    size_t len = static_cast<size_t>(header & 0x3f);
    pos += 2;
    if (len == 0x3f && pos + 4 <= swf.size()) {  // long form: 32-bit length
      len = u8(pos) | u8(pos + 1) << 8 | u8(pos + 2) << 16 |
            static_cast<size_t>(u8(pos + 3)) << 24;
      pos += 4;
    }
    pos += len;
    // The walk stops at the End tag, code 0, which must finish exactly at the file's last byte.
    if (tags.back() == 0) break;
  }
  EXPECT_EQ(pos, swf.size());
  // File attributes and background first; the one frame shown, then End.
  ASSERT_GE(tags.size(), 4u);
  EXPECT_THAT(std::vector<int>(tags.begin(), tags.begin() + 2),
              ElementsAre(69, 9));
  EXPECT_THAT(std::vector<int>(tags.end() - 2, tags.end()), ElementsAre(1, 0));
}

TEST_F(PlatformServerTest, EachGamePlaysItsOwnMovie) {
  // Gathering the bodies in a set proves the four movies differ, and each must also equal
  // DemoGameSwf for its gid.
  std::set<std::string> movies;
  for (int gid = 1; gid <= 4; ++gid) {
    auto res = client_->Get("/static/game.swf?gid=" + std::to_string(gid));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, swf::DemoGameSwf(gid));
    movies.insert(res->body);
  }
  EXPECT_EQ(movies.size(), 4u);
  // Out-of-range, zero, negative, non-numeric, empty, NUL-bearing and overflowing gid values all
  // give 404.
  for (const char* query : {"gid=9", "gid=0", "gid=-1", "gid=abc",
                            "gid=", "gid=1%00", "gid=99999999999999999999"}) {
    SCOPED_TRACE(query);
    auto res = client_->Get(std::string("/static/game.swf?") + query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
  }
}

TEST_F(PlatformServerTest, StopsWithAnIdleConnectionOpenAndRestarts) {
  // The first request leaves an idle connection, and Stop must still return with it open.
  // Afterwards port reads 0 and the old client can no longer get through.
  ASSERT_TRUE(client_->Get("/boxapi/version"));  // keeps its connection
  server_.Stop();
  EXPECT_FALSE(server_.running());
  EXPECT_EQ(server_.port(), 0);
  EXPECT_FALSE(client_->Get("/boxapi/version"));
  // A new client is made from the restarted server's BaseUrl rather than reusing the old address.
  ASSERT_TRUE(server_.Start(0));
  httplib::Client again(server_.BaseUrl());
  EXPECT_TRUE(again.Get("/boxapi/version"));
}

TEST_F(PlatformServerTest, BusyPortIsRefused) {
  // A second server asked for the port the first already holds fails to start and does not report
  // itself running.
  PlatformServer second;
  EXPECT_FALSE(second.Start(server_.port()));
  EXPECT_FALSE(second.running());
}

}  // namespace
}  // namespace box::dev
