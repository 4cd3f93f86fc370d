// SPDX-License-Identifier: MIT
// "login", "register" and "captcha" against the dev platform server.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/api_request.h"
#include "base/base64.h"
#include "base/json_text.h"
#include "base/reply.h"
#include "base/url_text.h"
#include "commands/sign_in.h"
#include "profile/account_profile.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/api/api_test_env.h"

namespace box::test {
namespace {

// Fixture for the sign-in commands; its helpers read what was saved to disk and point the API at
// an address where nothing answers.
class SignInTest : public ApiTest {
 protected:
  // prefs.dat as saved; empty when never saved.
  static std::string SavedPrefs() {
    std::string payload;
    // A missing prefs.dat and a failed read both come back as the empty string, so "never saved"
    // and "saved nothing" look the same to the tests.
    return ReadProtectedFile("prefs.dat", &payload) ? payload : std::string();
  }
  // Checks memory and disk together: a failed or refused sign-in must leave the main session, the
  // session id, the remembered user and prefs.dat all untouched.
  static void ExpectSignedOut() {
    EXPECT_FALSE(g_main_session.signed_in);
    EXPECT_EQ(g_main_session.username, "");
    EXPECT_EQ(g_prefs.session_id, "");
    EXPECT_EQ(g_prefs.remember_user, "");
    EXPECT_EQ(SavedPrefs(), "");
  }
  // Points the API at a server that is not listening.
  void UseStoppedServer() {
    // The server is started only to get a real base URL and is stopped straight after, so later
    // requests go to an address with no listener and fail to connect.
    ASSERT_TRUE(stopped_.Start(0));
    g_site.api_base = stopped_.BaseUrl();
    stopped_.Stop();
  }

 private:
  // Used only by UseStoppedServer, which needs a server instance from which to take the address.
  dev::PlatformServer stopped_;
};

// Splits a form body into its decoded name/value pairs.
std::vector<std::pair<std::string, std::string>> FormFields(
    const std::string& body) {
  // Turns each %XX into the byte it names and copies every other character as is. A '+' stays a
  // '+', so a plus in the text must arrive encoded. A '%' with fewer than two characters after it
  // is copied literally: in "a%4", at i=1 the check 3 < 3 fails.
  auto decode = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  // Using <= rather than < yields one more field after a trailing '&'. So "a=1&" gives ("a","1")
  // and ("",""), and an empty body gives a single ("","").
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string field = body.substr(start, end - start);
    // A field with no '=' keeps its whole text as the name and gets an empty value: "b" gives
    // ("b","").
    const size_t eq = field.find('=');
    fields.emplace_back(
        decode(field.substr(0, eq)),
        eq == std::string::npos ? "" : decode(field.substr(eq + 1)));
    start = end + 1;
  }
  return fields;
}

// A good login with remember set. The reply is rebuilt with username and nickname, and the session
// id is one the server maps to alice. It is saved to prefs.dat and written into the main profile's
// store under "VAVAZO".
TEST_F(SignInTest, LoginSignsTheMainAccountIn) {
  StoreView main_store(AccountProfile(0));
  Answers answers;
  Login("{\"username\":\"alice\",\"password\":\"alice123\",\"remember\":true}",
        answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(answers.data(),
            "{\"code\":0,\"username\":\"alice\",\"nickname\":\"爱丽丝\"}");
  ASSERT_FALSE(g_prefs.session_id.empty());
  EXPECT_EQ(Server().SessionUser(g_prefs.session_id).value_or(""), "alice");
  EXPECT_TRUE(g_main_session.signed_in);
  EXPECT_EQ(g_main_session.username, "alice");
  EXPECT_EQ(g_main_session.nickname, "爱丽丝");
  EXPECT_EQ(g_prefs.remember_user, "alice");
  EXPECT_EQ(SavedPrefs(), PrefsPayload());
  EXPECT_EQ(JsonGetString(SavedPrefs(), "session_id", ""), g_prefs.session_id);
  // The store view is synced before being read, so it sees what the login wrote.
  ASSERT_TRUE(main_store.Sync());
  EXPECT_EQ(main_store.Value("VAVAZO"), g_prefs.session_id);

  const auto requests = Server().RequestsTo("/boxapi/login");
  ASSERT_EQ(requests.size(), 1u);
  // A JSON true for remember goes into the form as remember=1.
  EXPECT_EQ(requests[0].body, "username=alice&password=alice123&remember=1");
  // The first login carries no Cookie header.
  EXPECT_FALSE(requests[0].Header("Cookie").has_value());
  // Neither the password nor the new session id may appear in the run log.
  EXPECT_EQ(RunLog().find("alice123"), std::string::npos);
  EXPECT_EQ(RunLog().find(g_prefs.session_id), std::string::npos);
  EXPECT_EQ(answers.list.size(), 1u);
}

// The string "0" counts as not remembering. The form gets remember=0, and a user name remembered
// earlier is cleared.
TEST_F(SignInTest, LoginWithoutRememberForgetsTheUserName) {
  g_prefs.remember_user = "someone";
  Answers answers;
  Login("{\"username\":\"bob2\",\"password\":\"bob12345\",\"remember\":\"0\"}",
        answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_EQ(JsonGetInt(answers.data(), "code", -1), 0);
  EXPECT_EQ(g_prefs.remember_user, "");
  EXPECT_EQ(Server().RequestsTo("/boxapi/login").at(0).body,
            "username=bob2&password=bob12345&remember=0");
}

TEST_F(SignInTest, LoginWithMissingFieldsAnswersAtOnce) {
  // Missing, empty or unparsable credentials are answered at once, before any Wait. The error goes
  // out as an ok answer carrying an error reply, and no request reaches the server.
  for (const std::string args :
       {"{}", "{\"username\":\"alice\"}", "{\"password\":\"alice123\"}",
        "{\"username\":\"\",\"password\":\"x\"}", "not json", ""}) {
    Answers answers;
    Login(args, answers.Sink());
    ASSERT_EQ(answers.list.size(), 1u) << args;
    EXPECT_TRUE(answers.ok());
    EXPECT_EQ(answers.data(), ErrorReply("请输入账号和密码"));
  }
  EXPECT_TRUE(Server().Requests().empty());
  ExpectSignedOut();
}

// A refused login passes the server's code and message on, with the field set to password, and
// signs nothing in.
TEST_F(SignInTest, RefusedLoginPassesTheServersAnswerAndChangesNothing) {
  Answers answers;
  Login("{\"username\":\"alice\",\"password\":\"wrong\"}", answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(answers.data(),
            "{\"code\":2,\"msg\":\"账号或密码错误\",\"field\":\"password\"}");
  ExpectSignedOut();
}

// The page gets the server's refusal as the box writes it again, never the
// server's own text, naming the password as the field to type again.
TEST_F(SignInTest, RefusalsReachThePageRebuilt) {
  struct Case {
    std::string body, answer;
  } cases[] = {
      {"{\n\"code\" : 2 , \"msg\":\"\\u8d26\\u53f7\\/\\u5bc6\\u7801\"}",
       "{\"code\":2,\"msg\":\"账号/密码\",\"field\":\"password\"}"},
      {"{\"msg\":\"x\",\"code\":2,\"n\":[1.50,1E2,\"\\u2028\"]}",
       "{\"msg\":\"x\",\"code\":2,\"n\":[1.5,100.0,\"\u2028\"],"
       "\"field\":\"password\"}"},
      // A field the server names itself is the box's to decide.
      {"{\"code\":2,\"msg\":\"x\",\"field\":\"captcha\"}",
       "{\"code\":2,\"msg\":\"x\",\"field\":\"password\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case replaces the login reply, so one case's reply does not carry over to the next.
    Server().Override("/boxapi/login", 200, "application/json", c.body);
    Answers answers;
    Login("{\"username\":\"alice\",\"password\":\"alice123\"}", answers.Sink());
    ASSERT_TRUE(answers.Wait());
    EXPECT_TRUE(answers.ok());
    EXPECT_EQ(answers.data(), c.answer);
    ExpectSignedOut();
  }
}

// A name and password full of form characters (&, =, +, %, spaces) must still decode to exactly
// three fields in order. The body must contain no raw space.
TEST_F(SignInTest, LoginFormKeepsItsFieldsWhateverTheText) {
  const std::string user = "a&b=c d中文";
  const std::string password = "p&=+%x y";
  Answers answers;
  Login("{\"username\":" + JsonQuote(user) +
            ",\"password\":" + JsonQuote(password) + "}",
        answers.Sink());
  ASSERT_TRUE(answers.Wait());
  const std::string body = Server().RequestsTo("/boxapi/login").at(0).body;
  EXPECT_EQ(body.find(' '), std::string::npos);
  const auto fields = FormFields(body);
  ASSERT_EQ(fields.size(), 3u) << body;
  EXPECT_EQ(fields[0], std::make_pair(std::string("username"), user));
  EXPECT_EQ(fields[1], std::make_pair(std::string("password"), password));
  EXPECT_EQ(fields[2],
            std::make_pair(std::string("remember"), std::string("1")));
  ExpectSignedOut();  // no such account
}

// A 200 or 204 reply that is not a usable JSON object gives kBadReply. That covers plain text,
// truncated JSON, no content, a top-level array, a body padded past kMaxApiBodyBytes and one
// nested 100 arrays deep. A 404 or 500 gives kNoConnectionCheck, even with valid JSON.
TEST_F(SignInTest, LoginAnswersForBadReplies) {
  struct Case {
    std::string name;
    int status;
    std::string type, body, answer;
  } cases[] = {
      {"plain text", 200, "text/plain", "welcome", kBadReply},
      {"truncated json", 200, "application/json", "{\"code\":0,\"sid\":\"x",
       kBadReply},
      {"html 404", 404, "text/html", "<html>404</html>", kNoConnectionCheck},
      {"no content", 204, "", "", kBadReply},
      {"json array", 200, "application/json", "[1]", kBadReply},
      {"server error json", 500, "application/json", "{\"code\":0}",
       kNoConnectionCheck},
      {"huge", 200, "application/json",
       "{\"code\":0,\"pad\":\"" + std::string(kMaxApiBodyBytes, 'z') + "\"}",
       kBadReply},
      {"refusal nested too deep", 200, "application/json",
       "{\"code\":2,\"d\":" + std::string(100, '[') + std::string(100, ']') +
           "}",
       kBadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().Override("/boxapi/login", c.status, c.type, c.body);
    Answers answers;
    Login("{\"username\":\"alice\",\"password\":\"alice123\"}", answers.Sink());
    ASSERT_TRUE(answers.Wait());
    EXPECT_TRUE(answers.ok());
    EXPECT_EQ(answers.data(), c.answer);
    ExpectSignedOut();
  }
}

// A refused connection is also delivered as an ok answer, carrying kNoConnectionCheck.
TEST_F(SignInTest, LoginWhenTheServerIsDown) {
  UseStoppedServer();
  Answers answers;
  Login("{\"username\":\"alice\",\"password\":\"alice123\"}", answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(answers.data(), kNoConnectionCheck);
  ExpectSignedOut();
}

// A success reply without a sid clears the stale session id and still saves prefs, with an empty
// session_id. No cookie line is logged.
TEST_F(SignInTest, LoginWithoutSidSignsInWithoutACookie) {
  g_prefs.session_id = "stale";
  Server().Override("/boxapi/login", 200, "application/json",
                    "{\"code\":0,\"username\":\"srv\"}");
  Answers answers;
  Login("{\"username\":\"typed\",\"password\":\"pw\"}", answers.Sink());
  ASSERT_TRUE(answers.Wait());
  // The answer names the typed user; the session holds the server's name.
  EXPECT_EQ(answers.data(),
            "{\"code\":0,\"username\":\"typed\",\"nickname\":\"typed\"}");
  EXPECT_TRUE(g_main_session.signed_in);
  EXPECT_EQ(g_main_session.username, "srv");
  EXPECT_EQ(g_prefs.session_id, "");
  EXPECT_EQ(SavedPrefs(), PrefsPayload());
  EXPECT_NE(SavedPrefs().find("\"session_id\":\"\""), std::string::npos);
  EXPECT_EQ(RunLog().find("[cookie]"), std::string::npos);
}

// A captcha request sets the session id in memory and in the main store without saving prefs.dat.
// Register then sends that sid as the "VAVAZO" cookie, replaces it with the sid from its own reply
// and saves prefs. The remembered user is left alone.
TEST_F(SignInTest, CaptchaThenRegisterInOneSession) {
  StoreView main_store(AccountProfile(0));
  Answers captcha;
  RequestCaptcha(0, captcha.Sink());
  ASSERT_TRUE(captcha.Wait());
  EXPECT_TRUE(captcha.ok());
  const std::string url = JsonGetString(captcha.data(), "url", "");
  ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
  // The prefix checked above is 22 characters long; what follows is base64 whose decoded bytes 1
  // to 3 read "PNG".
  const std::string png = Base64Decode(url.substr(22));
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const std::string sid = g_prefs.session_id;
  ASSERT_FALSE(sid.empty());
  EXPECT_EQ(SavedPrefs(), "");  // set, not saved
  ASSERT_TRUE(main_store.Sync());
  EXPECT_EQ(main_store.Value("VAVAZO"), sid);

  // The test takes the expected captcha text from the dev server, keyed by the sid the captcha
  // request set.
  const std::string text = Server().CaptchaText(sid).value_or("");
  ASSERT_FALSE(text.empty());
  g_prefs.remember_user = "kept";
  Answers reg;
  Register(
      "{\"username\":\"newbie1\",\"password\":\"secret12\","
      "\"password_confirm\":\"secret12\",\"captcha\":" +
          JsonQuote(text) + "}",
      0, reg.Sink());
  ASSERT_TRUE(reg.Wait());
  EXPECT_TRUE(reg.ok());
  EXPECT_EQ(JsonGetInt(reg.data(), "code", -1), 0);
  EXPECT_EQ(JsonGetString(reg.data(), "username", ""), "newbie1");
  EXPECT_TRUE(g_main_session.signed_in);
  EXPECT_EQ(g_main_session.username, "newbie1");
  EXPECT_EQ(g_prefs.remember_user, "kept");
  const std::string new_sid = JsonGetString(reg.data(), "sid", "");
  EXPECT_EQ(g_prefs.session_id, new_sid);
  EXPECT_EQ(SavedPrefs(), PrefsPayload());

  const auto requests = Server().RequestsTo("/boxapi/register");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Cookie("VAVAZO").value_or(""), sid);
  // The captcha goes through UrlEncode, so any form characters it holds survive.
  EXPECT_EQ(requests[0].body,
            "username=newbie1&password=secret12&password_confirm=secret12"
            "&captcha=" +
                UrlEncode(text));
}

// A refused register passes the code, message and field on, and signs nothing in.
TEST_F(SignInTest, RefusedRegisterPassesTheAnswerOn) {
  Answers reg;
  Register(
      "{\"username\":\"newbie2\",\"password\":\"secret12\","
      "\"password_confirm\":\"secret12\",\"captcha\":\"0000\"}",
      0, reg.Sink());
  ASSERT_TRUE(reg.Wait());
  EXPECT_TRUE(reg.ok());
  // The default of 0 keeps a missing code from passing as the expected 3.
  EXPECT_EQ(JsonGetInt(reg.data(), "code", 0), 3);
  EXPECT_EQ(JsonGetString(reg.data(), "msg", ""), "验证码错误");
  EXPECT_EQ(JsonGetString(reg.data(), "field", ""), "captcha");
  ExpectSignedOut();
}

// The register form puts the caret in the field a refusal names: the one
// its wording is about, the captcha when it names none (a refused form
// needs a fresh one anyway). The box's own failures name none.
TEST_F(SignInTest, RegisterRefusalsNameTheirField) {
  // The field comes from the refusal's wording: the captcha, password or username. Code 9 names
  // the captcha whether it has a message or not. A reply that is not JSON gives no field at all.
  struct Case {
    std::string body, field;
  } cases[] = {
      {"{\"code\":3,\"msg\":\"验证码错误\"}", "captcha"},
      {"{\"code\":7,\"msg\":\"密码至少6位\"}", "password"},
      {"{\"code\":4,\"msg\":\"两次输入的密码不一致\"}", "password"},
      {"{\"code\":5,\"msg\":\"账号已存在\"}", "username"},
      {"{\"code\":6,\"msg\":\"账号需为4-16位字母或数字\"}", "username"},
      {"{\"code\":9,\"msg\":\"请稍后再试\"}", "captcha"},
      {"{\"code\":9}", "captcha"},
      {"not json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Server().Override("/boxapi/register", 200, "application/json", c.body);
    Answers reg;
    Register("{}", 0, reg.Sink());
    ASSERT_TRUE(reg.Wait());
    EXPECT_TRUE(reg.ok());
    EXPECT_EQ(JsonGetString(reg.data(), "field", ""), c.field) << reg.data();
    ExpectSignedOut();
  }
}

// An empty argument object still sends all four form names with empty values. An HTML reply gives
// kBadReply, and a stopped server gives kNoConnectionCheck.
TEST_F(SignInTest, RegisterSendsEmptyFieldsAndAnswersBadReplies) {
  Server().Override("/boxapi/register", 200, "text/html", "<p>oops</p>");
  Answers reg;
  Register("{}", 0, reg.Sink());
  ASSERT_TRUE(reg.Wait());
  EXPECT_EQ(reg.data(), kBadReply);
  EXPECT_EQ(Server().RequestsTo("/boxapi/register").at(0).body,
            "username=&password=&password_confirm=&captcha=");
  ExpectSignedOut();

  UseStoppedServer();
  Answers down;
  Register("{}", 0, down.Sink());
  ASSERT_TRUE(down.Wait());
  EXPECT_TRUE(down.ok());
  EXPECT_EQ(down.data(), kNoConnectionCheck);
}

// A success reply without a sid is passed on as sent and sets the nickname from its username. It
// saves prefs but keeps the earlier session id.
TEST_F(SignInTest, RegisterWithoutSidSavesButLeavesTheSession) {
  g_prefs.session_id = "before";
  Server().Override("/boxapi/register", 200, "application/json",
                    "{\"code\":0,\"username\":\"u1\"}");
  Answers reg;
  Register("{}", 0, reg.Sink());
  ASSERT_TRUE(reg.Wait());
  EXPECT_EQ(reg.data(), "{\"code\":0,\"username\":\"u1\"}");
  EXPECT_EQ(g_main_session.nickname, "u1");
  EXPECT_EQ(g_prefs.session_id, "before");
  EXPECT_EQ(SavedPrefs(), PrefsPayload());
}

// A captcha for alt 3 stores the new sid on that alt's record and in its profile store. It does
// not touch the main session id or the main store, and it costs exactly one captcha request.
TEST_F(SignInTest, CaptchaOfAnAltBecomesThatAltsSession) {
  UpsertAlt(3, "xiao03", "", "");
  StoreView main_store(AccountProfile(0));
  StoreView alt3(AccountProfile(3));
  Answers captcha;
  RequestCaptcha(3, captcha.Sink());
  ASSERT_TRUE(captcha.Wait());
  const std::string sid = FindAlt(3)->sid;
  ASSERT_FALSE(sid.empty());
  EXPECT_EQ(g_prefs.session_id, "");
  ASSERT_TRUE(alt3.Sync());
  ASSERT_TRUE(main_store.Sync());
  EXPECT_EQ(alt3.Value("VAVAZO"), sid);
  EXPECT_FALSE(main_store.Has("VAVAZO"));
  EXPECT_EQ(Server().RequestsTo("/boxapi/captcha").size(), 1u);
}

// Every captcha failure gives the same answer, a JSON object with an empty url, and sets no
// session id. That covers a missing or empty img, non-JSON, a 404 that has an img, truncation and
// a stopped server.
TEST_F(SignInTest, CaptchaFailuresAnswerAnEmptyUrl) {
  struct Case {
    std::string name;
    int status;
    std::string body;
  } cases[] = {
      {"no img", 200, "{\"code\":0,\"sid\":\"s\"}"},
      {"empty img", 200, "{\"code\":0,\"img\":\"\",\"sid\":\"s\"}"},
      {"plain text", 200, "img"},
      {"404", 404, "{\"img\":\"AAAA\",\"sid\":\"s\"}"},
      {"truncated", 200, "{\"img\":\"AAAA\",\"sid\":\"s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().Override("/boxapi/captcha", c.status, "application/json", c.body);
    Answers captcha;
    RequestCaptcha(0, captcha.Sink());
    ASSERT_TRUE(captcha.Wait());
    EXPECT_TRUE(captcha.ok());
    EXPECT_EQ(captcha.data(), "{\"url\":\"\"}");
    EXPECT_EQ(g_prefs.session_id, "");
  }
  UseStoppedServer();
  Answers down;
  RequestCaptcha(0, down.Sink());
  ASSERT_TRUE(down.Wait());
  EXPECT_EQ(down.data(), "{\"url\":\"\"}");
}

// An img holding an escaped quote must come out as one valid JSON string. Parsed back, the url
// holds the quote itself after the data prefix.
TEST_F(SignInTest, CaptchaImageIsInsertedAsOneJsonString) {
  Server().Override("/boxapi/captcha", 200, "application/json",
                    "{\"img\":\"iVBO\\\"x\",\"sid\":\"\"}");
  Answers captcha;
  RequestCaptcha(0, captcha.Sink());
  ASSERT_TRUE(captcha.Wait());
  EXPECT_TRUE(ParseJsonObject(captcha.data()).has_value()) << captcha.data();
  EXPECT_EQ(JsonGetString(captcha.data(), "url", ""),
            "data:image/png;base64,iVBO\"x");
}

}  // namespace
}  // namespace box::test
