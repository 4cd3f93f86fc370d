// SPDX-License-Identifier: MIT
// The VAVAZO cookie in the accounts' profile stores, and how the stores and
// the API requests share cookies.
#include <string>

#include <gtest/gtest.h>
#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "api/api_request.h"
#include "base/json_text.h"
#include "profile/account_network.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/api/api_test_env.h"

namespace box::test {
namespace {

class SessionCookieTest : public ApiTest {};

// Sends one GET for the account and returns the Cookie header it carried.
std::string CookieSentBy(QWebEngineProfile* profile) {
  Server().ClearRequests();
  bool done = false;
  SendApiRequest(ApiUrl("/boxapi/home"), false, "", profile,
                 [&done](bool, int, std::string) { done = true; });
  EXPECT_TRUE(WaitUntil([&] { return done; }));
  const auto requests = Server().Requests();
  return requests.empty() ? "?" : requests.back().Header("Cookie").value_or("");
}

// A session cookie, which the engine keeps in memory only: the session
// never lies in clear in the profile's cookie database.
TEST_F(SessionCookieTest, SetPutsAHostOnlySessionCookieIntoTheMainStore) {
  StoreView main_store(AccountProfile(0));
  SetSessionCookie(AccountProfile(0), "abc123");
  ASSERT_TRUE(main_store.Sync());
  const QNetworkCookie* cookie = main_store.Find("VAVAZO");
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(cookie->value().toStdString(), "abc123");
  EXPECT_EQ(cookie->domain().toStdString(), "127.0.0.1");  // host-only
  EXPECT_EQ(cookie->path().toStdString(), "/");
  EXPECT_TRUE(cookie->isHttpOnly());
  EXPECT_FALSE(cookie->isSecure());
  EXPECT_TRUE(cookie->isSessionCookie());
  EXPECT_EQ(
      CountLogLines("[cookie] set VAVAZO for " + Server().BaseUrl() + "/"), 1);
}

TEST_F(SessionCookieTest, TrailingSlashesOfTheBaseGiveTheSameUrl) {
  g_site.api_base = Server().BaseUrl() + "///";
  SetSessionCookie(AccountProfile(0), "s");
  EXPECT_EQ(
      CountLogLines("[cookie] set VAVAZO for " + Server().BaseUrl() + "/"), 1);
}

TEST_F(SessionCookieTest, EmptySidChangesNothing) {
  StoreView main_store(AccountProfile(0));
  SetSessionCookie(AccountProfile(0), "first");
  ResetRunLog();
  SetSessionCookie(AccountProfile(0), "");
  SetSessionCookie(AccountProfile(1), "");
  ASSERT_TRUE(main_store.Sync());
  EXPECT_EQ(main_store.Value("VAVAZO"), "first");
  EXPECT_EQ(JarValue(AccountProfile(0), "VAVAZO"), "first");
  EXPECT_EQ(RunLog(), "");
}

TEST_F(SessionCookieTest, EachSetRenewsTheValue) {
  StoreView main_store(AccountProfile(0));
  SetSessionCookie(AccountProfile(0), "one");
  SetSessionCookie(AccountProfile(0), "two");
  ASSERT_TRUE(main_store.Sync());
  EXPECT_EQ(main_store.Value("VAVAZO"), "two");
  EXPECT_EQ(JarValue(AccountProfile(0), "VAVAZO"), "two");
  EXPECT_EQ(
      CountLogLines("[cookie] set VAVAZO for " + Server().BaseUrl() + "/"), 2);
}

TEST_F(SessionCookieTest, ClearDeletesTheCookieWithoutALogLine) {
  StoreView main_store(AccountProfile(0));
  SetSessionCookie(AccountProfile(0), "gone");
  ASSERT_TRUE(main_store.Sync());
  ASSERT_TRUE(main_store.Has("VAVAZO"));
  ResetRunLog();
  ClearSessionCookie(AccountProfile(0));
  // The very next request no longer carries it.
  EXPECT_EQ(CookieSentBy(AccountProfile(0)), "");
  ASSERT_TRUE(main_store.Sync());
  EXPECT_FALSE(main_store.Has("VAVAZO"));
  EXPECT_EQ(RunLog().find("[cookie]"), std::string::npos);
}

TEST_F(SessionCookieTest, AnAltsCookieStaysInItsOwnProfile) {
  StoreView main_store(AccountProfile(0));
  StoreView alt3(AccountProfile(3));
  StoreView alt4(AccountProfile(4));
  SetSessionCookie(AccountProfile(3), "alt3-sid");
  ASSERT_TRUE(alt3.Sync());
  ASSERT_TRUE(main_store.Sync());
  ASSERT_TRUE(alt4.Sync());
  EXPECT_EQ(alt3.Value("VAVAZO"), "alt3-sid");
  EXPECT_FALSE(main_store.Has("VAVAZO"));
  EXPECT_FALSE(alt4.Has("VAVAZO"));
  // Requests follow the stores: only alt 3's carry the cookie.
  EXPECT_EQ(CookieSentBy(AccountProfile(3)), "VAVAZO=alt3-sid");
  EXPECT_EQ(CookieSentBy(AccountProfile(4)), "");
  EXPECT_EQ(CookieSentBy(AccountProfile(0)), "");

  // And the reverse: the main account's cookie is not the alts'.
  SetSessionCookie(AccountProfile(0), "main-sid");
  ASSERT_TRUE(main_store.Sync());
  ASSERT_TRUE(alt3.Sync());
  EXPECT_EQ(main_store.Value("VAVAZO"), "main-sid");
  EXPECT_EQ(alt3.Value("VAVAZO"), "alt3-sid");
  ClearSessionCookie(AccountProfile(3));
  ASSERT_TRUE(alt3.Sync());
  ASSERT_TRUE(main_store.Sync());
  EXPECT_FALSE(alt3.Has("VAVAZO"));
  EXPECT_EQ(main_store.Value("VAVAZO"), "main-sid");
}

TEST_F(SessionCookieTest, CookiesOfTheProfileGoWithApiRequests) {
  // A cookie the pages got (set in the profile's store) reaches the API.
  StoreView main_store(AccountProfile(0));
  const QUrl origin(QString::fromStdString(ApiUrl("/")));
  AccountProfile(0)->cookieStore()->setCookie(QNetworkCookie("theme", "dark"),
                                              origin);
  ASSERT_TRUE(main_store.Sync());
  EXPECT_EQ(CookieSentBy(AccountProfile(0)), "theme=dark");
  g_prefs.session_id = "S9";
  EXPECT_EQ(CookieSentBy(AccountProfile(0)), "VAVAZO=S9; theme=dark");
}

TEST_F(SessionCookieTest, StoredSessionIdWinsOverAnOlderCookie) {
  SetSessionCookie(AccountProfile(0), "old");
  g_prefs.session_id = "new";
  EXPECT_EQ(CookieSentBy(AccountProfile(0)), "VAVAZO=new");
}

TEST_F(SessionCookieTest, SetCookieOfAnAltReplyLandsInThatAltsStoreOnly) {
  StoreView main_store(AccountProfile(0));
  StoreView alt2(AccountProfile(2));
  std::string body;
  SendApiRequest(ApiUrl("/boxapi/login"), true,
                 "username=xiao02&password=xiao0202&remember=1",
                 AccountProfile(2),
                 [&body](bool, int, std::string received) { body = received; });
  ASSERT_TRUE(WaitUntil([&] { return !body.empty(); }));
  const std::string sid = JsonGetString(body, "sid", "");
  ASSERT_FALSE(sid.empty());
  ASSERT_TRUE(WaitUntil([&] { return alt2.Value("VAVAZO") == sid; }));
  ASSERT_TRUE(main_store.Sync());
  EXPECT_FALSE(main_store.Has("VAVAZO"));
  EXPECT_EQ(JarValue(AccountProfile(2), "VAVAZO"), sid);
  EXPECT_EQ(JarValue(AccountProfile(0), "VAVAZO"), "");
  // The cookie from the reply keeps the server's attributes.
  EXPECT_TRUE(alt2.Find("VAVAZO")->isHttpOnly());
  EXPECT_EQ(alt2.Find("VAVAZO")->domain().toStdString(), "127.0.0.1");
}

// A server that gives its session an expiry does not get it written to the
// profile's cookie database: the store keeps it as a session cookie, with
// the rest of the server's attributes; other cookies keep their expiry.
TEST_F(SessionCookieTest, ApiRepliesSessionWithAnExpiryStaysASessionCookie) {
  StoreView main_store(AccountProfile(0));
  const QUrl url(QString::fromStdString(ApiUrl("/boxapi/login")));
  const QDateTime later = QDateTime::currentDateTimeUtc().addDays(30);
  QNetworkCookie session("VAVAZO", "long-lived");
  session.setPath("/");
  session.setHttpOnly(true);
  session.setExpirationDate(later);
  QNetworkCookie theme("theme", "dark");
  theme.setPath("/");
  theme.setExpirationDate(later);
  NetworkFor(AccountProfile(0)).jar->setCookiesFromUrl({session, theme}, url);
  ASSERT_TRUE(main_store.Sync());
  ASSERT_TRUE(main_store.Has("VAVAZO"));
  EXPECT_EQ(main_store.Value("VAVAZO"), "long-lived");
  EXPECT_TRUE(main_store.Find("VAVAZO")->isSessionCookie());
  EXPECT_TRUE(main_store.Find("VAVAZO")->isHttpOnly());
  ASSERT_TRUE(main_store.Has("theme"));
  EXPECT_FALSE(main_store.Find("theme")->isSessionCookie());
  EXPECT_EQ(JarValue(AccountProfile(0), "VAVAZO"), "long-lived");

  // The server's deletion (an expiry in the past) still deletes.
  QNetworkCookie gone("VAVAZO", "");
  gone.setPath("/");
  gone.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(-1));
  NetworkFor(AccountProfile(0)).jar->setCookiesFromUrl({gone}, url);
  ASSERT_TRUE(main_store.Sync());
  EXPECT_FALSE(main_store.Has("VAVAZO"));
}

}  // namespace
}  // namespace box::test
