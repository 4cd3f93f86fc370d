// SPDX-License-Identifier: MIT
// The start-up probe and the account calls against the dev platform server,
// with the real windows they open.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "api/api_request.h"
#include "base/json_text.h"
#include "base/reply.h"
#include "base/text.h"
#include "browser/window_registry.h"
#include "commands/account_calls.h"
#include "commands/alt_list_reply.h"
#include "commands/open_windows.h"
#include "platform/data_protection.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/api/api_test_env.h"
#include "tests/support/loopback_http.h"

namespace box::test {
namespace {

// Fixture for the account-call tests. Its helpers look windows up by registry key, read back the
// saved preferences, and point the API at an address where nothing listens.
class AccountCallsTest : public ApiTest {
 protected:
  // Checks the registry once, without waiting. Use it to assert that a window is absent right now.
  static bool WindowOpen(const std::string& key) {
    return WindowRegistry::Get().FindByKey(key) != nullptr;
  }
  // Polls the registry through WaitUntil. Returns false if the window has not appeared by the time
  // WaitUntil gives up.
  static bool WaitForWindow(const std::string& key) {
    return WaitUntil([&] { return WindowOpen(key); });
  }
  // Returns the decrypted payload of prefs.dat, or an empty string when the file cannot be read. A
  // test can therefore tell "never saved" (empty) from "saved with an empty session_id".
  static std::string SavedPrefs() {
    std::string payload;
    return ReadProtectedFile("prefs.dat", &payload) ? payload : std::string();
  }
  // Starts the spare server only to get a real base URL, points g_site.api_base at it, then stops
  // it. Every later request in the test then finds nothing listening and takes the no-connection
  // path.
  void UseStoppedServer() {
    ASSERT_TRUE(stopped_.Start(0));
    g_site.api_base = stopped_.BaseUrl();
    stopped_.Stop();
  }
  // Signs alt `user` in on the server and stores it as an alt with that
  // session; returns its id.
  static int32_t StoredAlt(const std::string& user,
                           const std::string& password) {
    // With id 0 a new alt is added. The id is read from the list's last entry, so this relies on
    // the new alt being appended.
    UpsertAlt(0, user, "", password);
    const int32_t id = g_alts.list.back().id;
    // The session is opened on the server directly, not through /boxapi/login. Tests that count
    // login requests therefore see none from this set-up.
    SetAltSid(id, Server().OpenSession(user));
    return id;
  }

 private:
  // Stays stopped after UseStoppedServer. It is only kept so its base URL stays meaningful for the
  // rest of the test.
  dev::PlatformServer stopped_;
};

// The probe with each kind of server answer.
TEST_F(AccountCallsTest, ProbeWithALiveSessionOpensTheLobby) {
  // A live session for alice. remember_user is set to another name so the test shows that the
  // server's name wins over the remembered one.
  g_prefs.session_id = Server().OpenSession("alice");
  g_prefs.remember_user = "remembered";
  StartupProbe();
  ASSERT_TRUE(WaitForWindow("lobby"));
  EXPECT_FALSE(WindowOpen("login"));
  EXPECT_TRUE(g_main_session.signed_in);
  EXPECT_EQ(g_main_session.username, "alice");
  EXPECT_EQ(g_main_session.nickname, "alice");
  EXPECT_EQ(g_main_session.wallet, 12.5);
  // The VAVAZO cookie is set exactly once, and for the API base URL with a trailing slash.
  EXPECT_EQ(
      CountLogLines("[cookie] set VAVAZO for " + Server().BaseUrl() + "/"), 1);
  // Exactly one user request, and it carries the stored session as the VAVAZO cookie.
  const auto requests = Server().RequestsTo("/boxapi/user");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Cookie").value_or(""),
            "VAVAZO=" + g_prefs.session_id);
}

// With no session the probe still calls /boxapi/user. The overridden answer has code 0 but no
// name, so the username falls back to remember_user and the wallet comes from the reply.
TEST_F(AccountCallsTest, ProbeWithoutSessionStillAsks) {
  g_prefs.remember_user = "remembered";
  Server().Override("/boxapi/user", 200, "application/json",
                    "{\"code\":0,\"wallet\":3}");
  StartupProbe();
  ASSERT_TRUE(WaitForWindow("lobby"));
  EXPECT_EQ(g_main_session.username, "remembered");
  EXPECT_EQ(g_main_session.wallet, 3);
  // Neither a cookie log line nor a Cookie header appears when there is no session to send.
  EXPECT_EQ(RunLog().find("[cookie]"), std::string::npos);
  EXPECT_FALSE(
      Server().RequestsTo("/boxapi/user").at(0).Header("Cookie").has_value());
}

TEST_F(AccountCallsTest, ProbeWithAnExpiredSessionForgetsIt) {
  // Watches the main profile's store from before the probe, so the later removal of VAVAZO is seen
  // after Sync.
  StoreView main_store(AccountProfile(0));
  const std::string sid = Server().OpenSession("alice");
  Server().ExpireSession(sid);
  g_prefs.session_id = sid;
  StartupProbe();
  ASSERT_TRUE(WaitForWindow("login"));
  EXPECT_FALSE(WindowOpen("lobby"));
  EXPECT_EQ(g_prefs.session_id, "");
  // The cleared session was also written to disk, not only emptied in memory.
  EXPECT_NE(SavedPrefs().find("\"session_id\":\"\""), std::string::npos);
  ASSERT_TRUE(main_store.Sync());
  EXPECT_FALSE(main_store.Has("VAVAZO"));
  EXPECT_FALSE(g_main_session.signed_in);
}

// A server that accepts the probe and never answers: the sign-in window
// still opens once the probe's time is up, and a late answer changes nothing.
TEST_F(AccountCallsTest, ProbeOfAHangingServerStillOpensAWindow) {
  // Shortens the API timeouts for this test only. Restore's destructor puts the defaults back with
  // an empty set, even when an ASSERT returns early.
  SetApiTimeoutsForTest({5000, 60000, 600});
  struct Restore {
    ~Restore() { SetApiTimeoutsForTest({}); }
  } restore;
  LoopbackHttp hanging;
  // The handler holds its answer until the server stops. The late body names a user, so a wrongly
  // accepted reply would show as a sign-in.
  hanging.server().Get("/boxapi/user", [&](const auto&, httplib::Response& r) {
    hanging.Hold();
    r.set_content("{\"code\":0,\"name\":\"late\"}", "application/json");
  });
  ASSERT_TRUE(hanging.Start("127.0.0.1"));
  g_site.api_base = hanging.BaseUrl();
  g_prefs.session_id = "kept-sid";
  StartupProbe();
  ASSERT_TRUE(WaitForWindow("login"));
  // The timeout is logged once, and a timed-out probe keeps the stored session.
  EXPECT_EQ(CountLogLines("[http] probe timed out"), 1);
  EXPECT_EQ(g_prefs.session_id, "kept-sid");
  hanging.Stop();  // the held answer goes out now, too late
  // Lets half a second pass with events running, so the late answer released by Stop can arrive.
  // WaitUntil's result is ignored because it is only used to let time pass.
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  WaitUntil([&] { return std::chrono::steady_clock::now() > end; });
  EXPECT_FALSE(WindowOpen("lobby"));
  EXPECT_FALSE(g_main_session.signed_in);
}

TEST_F(AccountCallsTest, ProbeFailuresOpenSignInAndKeepTheSession) {
  // Each body is either not JSON, not a whole object, an HTML error status, or a refusal other
  // than an expired session. None of them may clear the session.
  struct Case {
    std::string name;
    int status;
    std::string body;
  } cases[] = {
      {"plain text", 200, "signed in"},
      {"truncated", 200, "{\"code\":0,\"name\":\"al"},
      {"html 502", 502, "<html>bad gateway</html>"},
      {"other refusal", 200, "{\"code\":5,\"msg\":\"no\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_prefs.session_id = "kept-sid";
    Server().Override("/boxapi/user", c.status, "application/json", c.body);
    StartupProbe();
    ASSERT_TRUE(WaitForWindow("login"));
    EXPECT_FALSE(WindowOpen("lobby"));
    EXPECT_EQ(g_prefs.session_id, "kept-sid");
    EXPECT_FALSE(g_main_session.signed_in);
    // Every case opens its own login window. Closing all of them and waiting for the registry to
    // empty makes the next case's WaitForWindow see a new one.
    WindowRegistry::Get().CloseAll();
    ASSERT_TRUE(
        WaitUntil([] { return WindowRegistry::Get().Snapshot().empty(); }));
  }
  // A connection failure also keeps the session. The empty SavedPrefs shows that none of these
  // failures wrote the preferences file.
  UseStoppedServer();
  StartupProbe();
  ASSERT_TRUE(WaitForWindow("login"));
  EXPECT_EQ(g_prefs.session_id, "kept-sid");
  EXPECT_EQ(SavedPrefs(), "");
}

// For the main account (id 0), RequestUser passes the server's object on and also copies its
// wallet into g_main_session.
TEST_F(AccountCallsTest, UserAnswersTheSummary) {
  g_prefs.session_id = Server().OpenSession("alice");
  Answers answers;
  RequestUser(0, answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(JsonGetString(answers.data(), "name", ""), "alice");
  // The first "wallet" member is the one followed directly by recharge 100. This shows the members
  // keep the server's order.
  EXPECT_EQ(answers.data().find("\"wallet\":12.5,\"recharge\":100,"),
            answers.data().find("\"wallet\""));
  EXPECT_EQ(g_main_session.wallet, 12.5);
}

// The alt's wallet of 99 reaches the page, but the main wallet stays at 4. The request carried the
// alt's own sid as VAVAZO, not the main session.
TEST_F(AccountCallsTest, UserOfAnAltLeavesTheMainWalletAlone) {
  const int32_t alt = StoredAlt("xiao01", "xiao0101");
  g_main_session.wallet = 4;
  Server().Override("/boxapi/user", 200, "application/json",
                    "{\"code\":0,\"name\":\"xiao01\",\"wallet\":99}");
  Answers answers;
  RequestUser(alt, answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_EQ(JsonGetNumber(answers.data(), "wallet", 0), 99);
  EXPECT_EQ(g_main_session.wallet, 4);
  EXPECT_EQ(
      Server().RequestsTo("/boxapi/user").at(0).Cookie("VAVAZO").value_or(""),
      FindAlt(alt)->sid);
}

TEST_F(AccountCallsTest, UserAnswersForOtherReplies) {
  // Every case is served as text/html. The first case still passes through as JSON, so the content
  // type is not what decides.
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool ok;
    std::string answer;
  } cases[] = {
      {"not signed in", 200,
       "{\"code\":401,\"msg\":\"登录已过期，请重新登录\"}", true,
       "{\"code\":401,\"msg\":\"登录已过期，请重新登录\"}"},
      {"plain text", 200, "hello", true, kBadReply},
      {"404", 404, "<html></html>", false, kNoConnection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_main_session.wallet = 1;
    Server().Override("/boxapi/user", c.status, "text/html", c.body);
    Answers answers;
    RequestUser(0, answers.Sink());
    ASSERT_TRUE(answers.Wait());
    EXPECT_EQ(answers.ok(), c.ok);
    EXPECT_EQ(answers.data(), c.answer);
    // None of these replies is a success, so the main wallet keeps the value 1 set before the
    // call.
    EXPECT_EQ(g_main_session.wallet, 1);
  }
}

TEST_F(AccountCallsTest, HomePassesTheBodyOn) {
  g_prefs.session_id = Server().OpenSession("alice");
  Answers answers;
  RequestHome(0, answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(JsonGetInt(answers.data(), "code", -1), 0);
  EXPECT_NE(answers.data().find("\"games\""), std::string::npos);
}

// The main account's expired session, met on a home call, signs the whole box out. The 401 is
// still handed to the page with ok true.
TEST_F(AccountCallsTest, ExpiredHomeSignsTheMainAccountOut) {
  StoreView main_store(AccountProfile(0));
  g_prefs.session_id = Server().OpenSession("alice");
  // Stores the session cookie first, so the test can see the sign-out remove it.
  SetSessionCookie(AccountProfile(0), g_prefs.session_id);
  g_main_session.signed_in = true;
  Server().ExpireSession(g_prefs.session_id);
  OpenLobby(0);
  ASSERT_TRUE(WaitForWindow("lobby"));
  Answers answers;
  RequestHome(0, answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(JsonGetInt(answers.data(), "code", 0), 401);
  EXPECT_FALSE(g_main_session.signed_in);
  EXPECT_EQ(g_prefs.session_id, "");
  EXPECT_NE(SavedPrefs().find("\"session_id\":\"\""), std::string::npos);
  EXPECT_TRUE(WindowOpen("login"));
  // The lobby closes some time after the login window opens, so this waits instead of checking
  // once.
  ASSERT_TRUE(WaitUntil([] { return !WindowOpen("lobby"); }));
  ASSERT_TRUE(main_store.Sync());
  EXPECT_FALSE(main_store.Has("VAVAZO"));
}

// The same 401 for an alt leaves the main session, the saved session id and the windows as they
// were.
TEST_F(AccountCallsTest, ExpiredHomeOfAnAltSignsNothingOut) {
  const int32_t alt = StoredAlt("xiao01", "xiao0101");
  Server().ExpireSession(FindAlt(alt)->sid);
  g_prefs.session_id = "main-sid";
  g_main_session.signed_in = true;
  Answers answers;
  RequestHome(alt, answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_EQ(JsonGetInt(answers.data(), "code", 0), 401);
  EXPECT_TRUE(g_main_session.signed_in);
  EXPECT_EQ(g_prefs.session_id, "main-sid");
  EXPECT_FALSE(WindowOpen("login"));
}

// Unlike RequestUser, home answers a body that is not JSON with ok false and kBadReply. A dead
// server gives ok false and kNoConnection.
TEST_F(AccountCallsTest, HomeFailures) {
  Server().Override("/boxapi/home", 200, "text/plain", "<html>");
  Answers bad;
  RequestHome(0, bad.Sink());
  ASSERT_TRUE(bad.Wait());
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.data(), kBadReply);
  UseStoppedServer();
  Answers down;
  RequestHome(0, down.Sink());
  ASSERT_TRUE(down.Wait());
  EXPECT_FALSE(down.ok());
  EXPECT_EQ(down.data(), kNoConnection);
}

TEST_F(AccountCallsTest, GameDataReplies) {
  // The servers call's answer when there is nothing to list. It is used for both an array body and
  // an empty body.
  const std::string servers_empty = "{\"opened\":[],\"soon\":[],\"total\":0}";
  struct Case {
    std::string name;
    bool servers;
    int status;
    std::string body;
    bool ok;
    std::string answer;
  } cases[] = {
      {"servers object", true, 200, "{\"code\":0,\"total\":4}", true,
       "{\"code\":0,\"total\":4}"},
      {"servers array", true, 200, "[]", true, servers_empty},
      {"servers empty", true, 200, "", true, servers_empty},
      {"servers 404", true, 404, "{}", false, ErrorReply("无法获取区服")},
      {"gamesite object", false, 200, "{\"code\":404,\"msg\":\"游戏不存在\"}",
       true, "{\"code\":404,\"msg\":\"游戏不存在\"}"},
      {"gamesite text", false, 200, "nothing", true, "{}"},
      {"gamesite 500", false, 500, "", false, ErrorReply("无法获取游戏资料")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target =
        std::string(c.servers ? "/boxapi/servers" : "/boxapi/gamesite") +
        "?gid=7";
    // Clears the previous case's override and requests, so the single request counted below is
    // this case's and its target includes gid=7.
    Server().ClearOverrides();
    Server().ClearRequests();
    Server().Override(target, c.status, "application/json", c.body);
    Answers answers;
    if (c.servers) {
      RequestServers(7, 0, answers.Sink());
    } else {
      RequestGameSite(7, 0, answers.Sink());
    }
    ASSERT_TRUE(answers.Wait());
    EXPECT_EQ(answers.ok(), c.ok);
    EXPECT_EQ(answers.data(), c.answer);
    ASSERT_EQ(Server().Requests().size(), 1u);
    EXPECT_EQ(Server().Requests()[0].target, target);
  }
}

// What each call hands its page of a server's object: the object as the
// box writes it again (members in the server's order), and the call's own
// answer for a bad reply when the object nests too deep or passes the limit.
TEST_F(AccountCallsTest, ServerObjectsReachPagesRebuiltAndBounded) {
  const std::string servers_empty = "{\"opened\":[],\"soon\":[],\"total\":0}";
  const std::string spaced =
      "{ \"code\" : 7 ,\n \"z\" : [ 1 , 2.50 ] , \"a\" : \"\\u4e2d\\/\" }";
  const std::string rebuilt = "{\"code\":7,\"z\":[1,2.5],\"a\":\"中/\"}";
  // Nests 100 arrays, to test the depth limit.
  const std::string deep = "{\"code\":7,\"d\":" + std::string(100, '[') +
                           std::string(100, ']') + "}";
  // The padding alone is kMaxApiBodyBytes long, so the whole body exceeds the limit by the bytes
  // around it.
  const std::string huge =
      "{\"code\":7,\"pad\":\"" + std::string(kMaxApiBodyBytes, 'x') + "\"}";
  // Whether a too deep body still shows its non-zero code depends on how
  // deep the box reads stored and received JSON at all: either answer is a
  // bad reply's.
  const std::string kNotSignedInOrBad = "未登录|bad";
  // Each call's own bad-reply answer, and its ok flag, for the deep and huge cases. The spaced
  // case expects rebuilt for every call.
  struct Call {
    std::string name, path;
    std::function<void(Reply)> ask;
    bool bad_ok;  // the ok flag of the bad-reply answer
    std::string bad_deep, bad_huge;
  };
  // Home answers ok false with kBadReply. Servers and gamesite answer ok true with their empty
  // objects. The user call is ok true, with kBadReply for a huge body.
  const Call calls[] = {
      {"home", "/boxapi/home", [](Reply r) { RequestHome(0, std::move(r)); },
       false, kBadReply, kBadReply},
      {"servers", "/boxapi/servers?gid=7",
       [](Reply r) { RequestServers(7, 0, std::move(r)); }, true, servers_empty,
       servers_empty},
      {"gamesite", "/boxapi/gamesite?gid=7",
       [](Reply r) { RequestGameSite(7, 0, std::move(r)); }, true, "{}", "{}"},
      {"user refused", "/boxapi/user",
       [](Reply r) { RequestUser(0, std::move(r)); }, true, kNotSignedInOrBad,
       kBadReply},
  };
  for (const Call& call : calls) {
    struct Case {
      std::string name, body;
      bool ok;
      std::string answer;
    } cases[] = {
        {"spaced", spaced, true, rebuilt},
        {"deep", deep, call.bad_ok, call.bad_deep},
        {"huge", huge, call.bad_ok, call.bad_huge},
    };
    // Four calls times three bodies gives twelve runs. The trace names both the call and the body.
    for (const Case& c : cases) {
      SCOPED_TRACE(call.name + ", " + c.name);
      // Only overrides are cleared here, since each run is checked by its answer, not by request
      // counts.
      Server().ClearOverrides();
      Server().Override(call.path, 200, "application/json", c.body);
      Answers answers;
      call.ask(answers.Sink());
      ASSERT_TRUE(answers.Wait());
      EXPECT_EQ(answers.ok(), c.ok);
      // For this expectation either the 未登录 error reply or kBadReply is accepted, for the reason
      // given above.
      if (c.answer == kNotSignedInOrBad) {
        EXPECT_TRUE(answers.data() == ErrorReply("未登录") ||
                    answers.data() == kBadReply)
            << answers.data();
      } else {
        EXPECT_EQ(answers.data(), c.answer);
      }
    }
  }
}

// No override: the dev server's own data for game 1, whose gid comes back in both answers.
TEST_F(AccountCallsTest, GameDataOfTheRealServer) {
  Answers servers;
  RequestServers(1, 0, servers.Sink());
  ASSERT_TRUE(servers.Wait());
  EXPECT_EQ(JsonGetInt(servers.data(), "gid", 0), 1);
  Answers site;
  RequestGameSite(1, 0, site.Sink());
  ASSERT_TRUE(site.Wait());
  EXPECT_EQ(JsonGetInt(site.data(), "gid", 0), 1);
}

TEST_F(AccountCallsTest, AltAddSignsTheAltInWithinItsOwnProfile) {
  StoreView main_store(AccountProfile(0));
  // Watch alt 1's store from before the sign-in: the store reports cookies
  // as they are added, some time after the reply, and not those it already
  // held when a watcher starts.
  StoreView alt1(AccountProfile(1));
  Answers answers;
  // The add signs in on the server, then stores the alt with id 1, its memo, online 1, the new sid
  // and the password.
  AltAdd(
      "{\"username\":\"xiao01\",\"password\":\"xiao0101\",\"memo\":\"备注\"}",
      answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(answers.data(), "{\"code\":0}");
  ASSERT_EQ(g_alts.list.size(), 1u);
  const AltAccount& alt = g_alts.list[0];
  EXPECT_EQ(alt.id, 1);
  EXPECT_EQ(alt.user, "xiao01");
  EXPECT_EQ(alt.memo, "备注");
  EXPECT_EQ(alt.online, 1);
  EXPECT_EQ(Server().SessionUser(alt.sid).value_or(""), "xiao01");
  EXPECT_EQ(AltPassword(1), "xiao0101");
  const std::string sid = alt.sid;
  // Waits for the cookie to reach alt 1's store. It then checks again with EXPECT_EQ so a failure
  // prints both values.
  EXPECT_TRUE(WaitUntil([&] { return alt1.Value("VAVAZO") == sid; }));
  EXPECT_EQ(alt1.Value("VAVAZO"), sid);
  ASSERT_TRUE(main_store.Sync());
  // The alt's cookie landed only in its own profile; the main profile has no VAVAZO.
  EXPECT_FALSE(main_store.Has("VAVAZO"));
  // The sign-in is form-encoded with remember=1.
  EXPECT_EQ(Server().RequestsTo("/boxapi/login").at(0).body,
            "username=xiao01&password=xiao0101&remember=1");
}

// Both adds start before either answers. They still get distinct ids, and each stored sid belongs
// to its own user on the server.
TEST_F(AccountCallsTest, OverlappingAltAddsGetTwoAlts) {
  Answers first;
  Answers second;
  AltAdd("{\"username\":\"xiao01\",\"password\":\"xiao0101\"}", first.Sink());
  AltAdd("{\"username\":\"xiao02\",\"password\":\"xiao0202\"}", second.Sink());
  ASSERT_TRUE(first.Wait());
  ASSERT_TRUE(second.Wait());
  ASSERT_EQ(g_alts.list.size(), 2u);
  EXPECT_NE(g_alts.list[0].id, g_alts.list[1].id);
  EXPECT_NE(g_alts.list[0].user, g_alts.list[1].user);
  for (const AltAccount& alt : g_alts.list) {
    EXPECT_EQ(Server().SessionUser(alt.sid).value_or(""), alt.user);
  }
}

TEST_F(AccountCallsTest, AltAddOfAKnownAltKeepsItsId) {
  // An add naming a known id updates that alt in place. The password changes, but the memo stays
  // because the arguments give none.
  UpsertAlt(5, "xiao03", "old memo", "");
  Answers answers;
  AltAdd("{\"username\":\"xiao03\",\"password\":\"xiao0303\",\"id\":5}",
         answers.Sink());
  ASSERT_TRUE(answers.Wait());
  ASSERT_EQ(g_alts.list.size(), 1u);
  EXPECT_EQ(g_alts.list[0].id, 5);
  EXPECT_EQ(g_alts.list[0].memo, "old memo");
  EXPECT_EQ(AltPassword(5), "xiao0303");
}

TEST_F(AccountCallsTest, AltAddRefusalsAndFailuresStoreNothing) {
  // A failed add drops its new alt's profile: not one the set-up made.
  g_alts.seq = 30;
  struct Case {
    std::string name, args;
    int status;  // 0: the real server
    std::string body, answer;
  } cases[] = {
      {"no password", "{\"username\":\"xiao01\"}", 0, "",
       ErrorReply("请输入账号和密码")},
      {"wrong password", "{\"username\":\"xiao01\",\"password\":\"nope\"}", 0,
       "", "{\"code\":2,\"msg\":\"账号或密码错误\",\"field\":\"password\"}"},
      {"plain text", "{\"username\":\"xiao01\",\"password\":\"x\"}", 200, "ok",
       kBadReply},
      {"404", "{\"username\":\"xiao01\",\"password\":\"x\"}", 404, "{}",
       kNoConnectionCheck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearOverrides();
    // A status of 0 means no override, so the real dev server answers.
    if (c.status != 0) {
      Server().Override("/boxapi/login", c.status, "application/json", c.body);
    }
    Answers answers;
    AltAdd(c.args, answers.Sink());
    ASSERT_TRUE(answers.Wait());
    // Every case answers ok true, with the refusal carried in the body, and leaves the list empty.
    EXPECT_TRUE(answers.ok());
    EXPECT_EQ(answers.data(), c.answer);
    EXPECT_TRUE(g_alts.list.empty());
  }
}

// Failed adds drop the profile of their new alt. The set-up keeps pages in
// the profiles of alts 1 to 6 (a new alt of the box never has one), and a
// dropped profile's name is not made again at once: each test below adds
// above its own id, away from the others'.

// The profile folders of alts first..last still there once they have
// had time to go (empty when none is). Profiles go with deleteLater, which
// only the event loop proper carries out.
std::string ProfileFoldersLeft(int32_t first, int32_t last) {
  std::string left;
  WaitUntil([&] {
    // Runs the pending deferred deletions on each poll, so profiles released with deleteLater are
    // actually destroyed here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Rebuilt on every poll, so the result lists only folders still present at the last check.
    left.clear();
    for (int32_t id = first; id <= last; ++id)
      if (std::filesystem::exists(AltProfileFolder(id)))
        left += " alt" + std::to_string(id);
    return left.empty();
  });
  // Empty on success. If the wait ran out, it names the folders that remain, such as " alt11
  // alt12".
  return left;
}

TEST_F(AccountCallsTest, FailedAltAddsLeaveNoProfileOrFolder) {
  // Wrong passwords and a server that fails: every add reserves a new id.
  constexpr int kAdds = 10;
  // Ids 11 to 20 are reserved by these ten adds, above every other test's range.
  g_alts.seq = 10;
  for (int i = 0; i < kAdds; ++i) {
    SCOPED_TRACE(i);
    Server().ClearOverrides();
    // The last add meets a 404 instead of a wrong password, so both kinds of failure are cleaned
    // up.
    if (i == kAdds - 1)
      Server().Override("/boxapi/login", 404, "application/json", "{}");
    Answers answers;
    // Odd turns try xiao01 and even turns xiao02, each with a wrong password. Every answer has a
    // non-zero code.
    AltAdd(std::string("{\"username\":\"xiao0") + (i % 2 ? "1" : "2") +
               "\",\"password\":\"nope\"}",
           answers.Sink());
    ASSERT_TRUE(answers.Wait());
    EXPECT_NE(JsonGetInt(answers.data(), "code", 0), 0);
  }
  Server().ClearOverrides();
  EXPECT_TRUE(g_alts.list.empty());
  // No add is left pending, so none can still create a profile later.
  EXPECT_TRUE(g_alts.pending.empty());
  EXPECT_EQ(ProfileFoldersLeft(11, 10 + kAdds), "");
}

TEST_F(AccountCallsTest, FailedAltAddBesideASuccessfulOneKeepsItsProfile) {
  Answers bad;
  Answers good;
  // A wrong and a right password for the same user are in flight together. Cleaning up the failed
  // add must not remove what the successful one keeps.
  AltAdd("{\"username\":\"xiao01\",\"password\":\"nope\"}", bad.Sink());
  AltAdd("{\"username\":\"xiao01\",\"password\":\"xiao0101\"}", good.Sink());
  ASSERT_TRUE(bad.Wait());
  ASSERT_TRUE(good.Wait());
  EXPECT_EQ(good.data(), "{\"code\":0}");
  ASSERT_EQ(g_alts.list.size(), 1u);
  const int32_t id = g_alts.list[0].id;
  EXPECT_TRUE(g_alts.pending.empty());
  // Lets posted events run before the folder is checked, so a wrongly scheduled deletion would
  // have had its chance.
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::filesystem::exists(AltProfileFolder(id)));
  // The kept profile still maps back to the alt's id.
  EXPECT_EQ(AccountOfProfile(AccountProfile(id)), id);
}

TEST_F(AccountCallsTest, AltAddThatCannotBeSavedIsNotListed) {
  // ProtectBytes makes sure the key file exists before its permissions are changed.
  ASSERT_FALSE(ProtectBytes("key made").empty());
  const std::filesystem::path key = platform::UserKeyPath();
  // A key file readable by others is refused. This makes saving alts.dat fail after a successful
  // sign-in.
  std::filesystem::permissions(key, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  // The failed alt gets id 41, checked at the end.
  g_alts.seq = 40;
  Answers answers;
  AltAdd("{\"username\":\"xiao01\",\"password\":\"xiao0101\"}", answers.Sink());
  const bool answered = answers.Wait();
  // The permission is removed before any ASSERT, so a failing test does not leave the key file
  // readable by others.
  std::filesystem::permissions(key, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::remove);
  ASSERT_TRUE(answered);
  // The failure is answered as a save error naming the key file. It is logged with the key's path
  // and the reason, and the alt is neither listed nor pending.
  EXPECT_EQ(answers.data(), SaveFailedReply("密钥文件不可用"));
  EXPECT_TRUE(g_alts.list.empty());
  EXPECT_TRUE(g_alts.pending.empty());
  EXPECT_NE(
      RunLog().find("[box] save alts.dat failed: key file " + key.string() +
                    " refused: others may read or write it\r\n"),
      std::string::npos);
  EXPECT_EQ(ProfileFoldersLeft(41, 41), "");
}

TEST_F(AccountCallsTest, AltLaunchOfTheMainAccountOrAnUnknownAlt) {
  Answers main_answer;
  // Launching id 0 answers at once, with no Wait, and opens the main lobby.
  AltLaunch("{\"id\":0}", main_answer.Sink());
  ASSERT_EQ(main_answer.list.size(), 1u);
  EXPECT_EQ(main_answer.data(), "{\"code\":0}");
  EXPECT_TRUE(WaitForWindow("lobby"));
  Answers unknown;
  // An unknown id is an error reply with ok true, and sends no request to the server.
  AltLaunch("{\"id\":9}", unknown.Sink());
  ASSERT_EQ(unknown.list.size(), 1u);
  EXPECT_TRUE(unknown.ok());
  EXPECT_EQ(unknown.data(), ErrorReply("小号不存在"));
  EXPECT_TRUE(Server().Requests().empty());
}

// A stored alt with a live session launches without signing in again. The answer is a JSON object
// with its name and an active member, and the alt is marked online.
TEST_F(AccountCallsTest, AltLaunchWithALiveSessionOpensItsTab) {
  const int32_t alt = StoredAlt("xiao01", "xiao0101");
  Answers answers;
  AltLaunch("{\"id\":" + IntToString(alt) + "}", answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_TRUE(ParseJsonObject(answers.data()).has_value());
  EXPECT_NE(answers.data().find("\"name\":\"xiao01\""), std::string::npos);
  EXPECT_NE(answers.data().find(",\"active\":"), std::string::npos);
  EXPECT_TRUE(WindowOpen("lobby"));
  EXPECT_EQ(FindAlt(alt)->online, 1);
  EXPECT_EQ(Server().RequestsTo("/boxapi/login").size(), 0u);
  // The lobby shows the alt once its browser is there.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string reply = AltListReply();
    return reply.find(",\"active\":" + IntToString(alt) + ",\"live\":[0," +
                      IntToString(alt) + "],\"asleep\":[]}") !=
           std::string::npos;
  }));
}

TEST_F(AccountCallsTest, AltLaunchSignsAnExpiredAltInAgainOnce) {
  // Watches profile 1's store from before the alt exists, so the cookie written by the later
  // sign-in is reported.
  StoreView alt_store_view(AccountProfile(1));
  const int32_t alt = StoredAlt("xiao01", "xiao0101");
  // The store being watched is profile 1's, so the alt must get id 1.
  ASSERT_EQ(alt, 1);
  const std::string old_sid = FindAlt(alt)->sid;
  Server().ExpireSession(old_sid);
  Answers answers;
  AltLaunch("{\"id\":1}", answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_NE(answers.data().find("\"list\""), std::string::npos);
  const std::string new_sid = FindAlt(alt)->sid;
  EXPECT_NE(new_sid, old_sid);
  EXPECT_EQ(Server().SessionUser(new_sid).value_or(""), "xiao01");
  // Exactly one sign-in, using the stored password. It gives a new sid that ends up in the alt's
  // store.
  EXPECT_EQ(Server().RequestsTo("/boxapi/login").size(), 1u);
  EXPECT_EQ(Server().RequestsTo("/boxapi/login").at(0).body,
            "username=xiao01&password=xiao0101&remember=1");
  EXPECT_TRUE(WindowOpen("lobby"));
  ASSERT_TRUE(alt_store_view.Sync());
  EXPECT_EQ(alt_store_view.Value("VAVAZO"), new_sid);
}

TEST_F(AccountCallsTest, AltLaunchWithoutPasswordAsksToAddAgain) {
  // An alt with no stored password and a dead session cannot be signed in again. The launch asks
  // for it to be added anew and opens the add window without contacting the server.
  UpsertAlt(0, "xiao02", "", "");
  SetAltSid(1, "dead-session");
  Answers answers;
  AltLaunch("{\"id\":1}", answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(answers.data(), ErrorReply("小号 xiao02 需要重新登录"));
  EXPECT_TRUE(WaitForWindow("altadd"));
  EXPECT_EQ(Server().RequestsTo("/boxapi/login").size(), 0u);
}

TEST_F(AccountCallsTest, AltLaunchWhoseSignInFailsAgainMarksItOffline) {
  const int32_t alt = StoredAlt("xiao03", "xiao0303");
  Server().ExpireSession(FindAlt(alt)->sid);
  // Changing the password on the server makes the sign-in after expiry fail.
  Server().SetPassword("xiao03", "changed1");
  Answers answers;
  AltLaunch("{\"id\":" + IntToString(alt) + "}", answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_EQ(answers.data(), ErrorReply("小号 xiao03 登录已失效，请重新添加"));
  // The failed sign-in marks the alt offline, clears its sid and opens the add window instead of
  // the lobby.
  EXPECT_EQ(FindAlt(alt)->online, 0);
  EXPECT_EQ(FindAlt(alt)->sid, "");
  EXPECT_TRUE(WaitForWindow("altadd"));
  EXPECT_FALSE(WindowOpen("lobby"));
  // Puts xiao03's password back on the server.
  Server().SetPassword("xiao03", "xiao0303");
}

TEST_F(AccountCallsTest, AltLaunchWhenTheServerIsDown) {
  const int32_t alt = StoredAlt("xiao01", "xiao0101");
  const std::string sid = FindAlt(alt)->sid;
  // With nothing listening, the launch answers kNoConnectionCheck with ok true. It keeps the alt's
  // sid and opens no lobby.
  UseStoppedServer();
  Answers answers;
  AltLaunch("{\"id\":" + IntToString(alt) + "}", answers.Sink());
  ASSERT_TRUE(answers.Wait());
  EXPECT_TRUE(answers.ok());
  EXPECT_EQ(answers.data(), kNoConnectionCheck);
  EXPECT_EQ(FindAlt(alt)->sid, sid);
  EXPECT_FALSE(WindowOpen("lobby"));
}

TEST_F(AccountCallsTest, AltListWithoutLobbyHasNoActiveOrLiveAlt) {
  UpsertAlt(0, "xiao01", "memo", "");
  const std::string list = AltListJson();
  const std::string reply = AltListReply();
  // Without a lobby, the reply is the plain alt list with its closing brace replaced by active 0,
  // an empty live list and an empty asleep list.
  EXPECT_EQ(reply, list.substr(0, list.size() - 1) +
                       ",\"active\":0,\"live\":[],\"asleep\":[]}");
  EXPECT_TRUE(ParseJsonObject(reply).has_value());
}

}  // namespace
}  // namespace box::test
