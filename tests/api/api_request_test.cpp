// SPDX-License-Identifier: MIT
// The request layer against the dev platform server over loopback.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/api_request.h"
#include "base/json_text.h"
#include "profile/account_network.h"
#include "profile/account_profile.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/api/api_test_env.h"
#include "tests/support/loopback_http.h"

namespace box::test {
namespace {

// A completion as Send saw it: calls counts how often the callback ran, so a test can require
// exactly one, and status keeps -1 when no completion came before the wait gave up.
struct Outcome {
  int calls = 0;
  bool ok = false;
  int status = -1;
  std::string body;
};

// Sends one request and waits for its completion.
Outcome Send(const std::string& path, bool post, const std::string& body,
             QWebEngineProfile* profile = AccountProfile(0)) {
  // Shared with the callback, so a completion arriving after WaitUntil has given up and Send has
  // returned still writes into live memory and not into a dead stack frame.
  auto outcome = std::make_shared<Outcome>();
  // ApiUrl reads the current g_site.api_base, so tests that point api_base at their own loopback
  // server send there.
  SendApiRequest(ApiUrl(path), post, body, profile,
                 [outcome](bool ok, int status, std::string received) {
                   ++outcome->calls;
                   outcome->ok = ok;
                   outcome->status = status;
                   outcome->body = std::move(received);
                 });
  // EXPECT and not ASSERT, since gtest's ASSERT only works in functions returning void; on a
  // time-out the copy below has calls 0 and the caller's checks fail.
  EXPECT_TRUE(WaitUntil([&] { return outcome->calls > 0; }));
  return *outcome;
}

// Names in the order request.headers yields them, which IndexOf turns into positions for order
// checks.
std::vector<std::string> HeaderNames(const dev::RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

// Position of a header in the request, -1 when absent.
int IndexOf(const dev::RecordedRequest& request, const std::string& name) {
  const auto names = HeaderNames(request);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Expects exactly one recorded request; on an empty list it returns an empty record, so the
// caller's checks fail instead of reading past the end. Tests that send more than once clear the
// server between sends.
dev::RecordedRequest OnlyRequest() {
  const auto requests = Server().Requests();
  EXPECT_EQ(requests.size(), 1u);
  return requests.empty() ? dev::RecordedRequest{} : requests.back();
}

// The whole User-Agent the request layer must send; the POST test compares it byte for byte.
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/65.0.3325.146 Safari/537.36 vemo-app/1.0";

TEST(ApiUrlTest, JoinsBaseAndPath) {
  const std::string saved = g_site.api_base;
  struct Case {
    std::string base, path, url;
  } cases[] = {
      {"http://h:1", "/boxapi/user", "http://h:1/boxapi/user"},
      {"http://h:1///", "/boxapi/user", "http://h:1/boxapi/user"},
      {"http://h:1///", "boxapi/user", "http://h:1/boxapi/user"},
      {"http://h:1///", "", "http://h:1"},
      {"http://h:1/", "/", "http://h:1/"},
      {"http://h:1/api", "servers?gid=3", "http://h:1/api/servers?gid=3"},
      {"", "/boxapi/user", "/boxapi/user"},
      {"///", "", ""},
  };
  for (const Case& c : cases) {
    g_site.api_base = c.base;
    EXPECT_EQ(ApiUrl(c.path), c.url) << c.base << " + " << c.path;
  }
  // EXPECT failures do not end the test, so this restore is reached whatever the cases gave.
  g_site.api_base = saved;
}

class ApiRequestTest : public ApiTest {};

TEST_F(ApiRequestTest, PostCarriesHeadersInOrderAndTheBody) {
  // The main account's session goes out as the VAVAZO cookie with profile 0's requests.
  g_prefs.session_id = "S1";
  const Outcome outcome = Send("/boxapi/login", true,
                               "username=alice&password=alice123&remember=1");
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(JsonGetInt(outcome.body, "code", -1), 0);

  const dev::RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/boxapi/login");
  EXPECT_EQ(request.body, "username=alice&password=alice123&remember=1");
  EXPECT_EQ(request.Header("User-Agent").value_or(""), kUserAgent);
  EXPECT_EQ(request.Header("X-Requested-With").value_or(""), "XMLHttpRequest");
  EXPECT_EQ(request.Header("Cookie").value_or(""), "VAVAZO=S1");
  EXPECT_EQ(request.Header("Content-Type").value_or(""),
            "application/x-www-form-urlencoded");
  // Positions of the four headers; -1 marks one that is missing.
  const int ua = IndexOf(request, "User-Agent");
  const int xrw = IndexOf(request, "X-Requested-With");
  const int cookie = IndexOf(request, "Cookie");
  const int type = IndexOf(request, "Content-Type");
  // Without this a missing User-Agent (-1) would still pass the less-than chain; with it, all four
  // must be present and in this order.
  EXPECT_GE(ua, 0);
  EXPECT_LT(ua, xrw);
  EXPECT_LT(xrw, cookie);
  EXPECT_LT(cookie, type);
  EXPECT_EQ(CountLogLines("[http] POST " + ApiUrl("/boxapi/login")), 1);
}

// A POST with nothing to send still goes out as a POST with Content-Length 0 and a Content-Type;
// the dev server answers code 1 for the empty fields.
TEST_F(ApiRequestTest, EmptyPostBodyIsStillSent) {
  const Outcome outcome = Send("/boxapi/login", true, "");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(JsonGetInt(outcome.body, "code", -1), 1);  // empty fields
  const dev::RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.Header("Content-Length").value_or(""), "0");
  EXPECT_TRUE(request.Header("Content-Type").has_value());
}

TEST_F(ApiRequestTest, GetHasNoContentTypeAndNoCookieWithoutSession) {
  // The body given to a GET is dropped. The 401 is the JSON code, not an HTTP failure, so no fail
  // line is logged.
  const Outcome outcome = Send("/boxapi/user", false, "ignored=1");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(JsonGetInt(outcome.body, "code", -1), 401);
  const dev::RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.Header("Content-Type").has_value());
  EXPECT_FALSE(request.Header("Cookie").has_value());
  EXPECT_LT(IndexOf(request, "User-Agent"),
            IndexOf(request, "X-Requested-With"));
  EXPECT_EQ(CountLogLines("[http] GET " + ApiUrl("/boxapi/user")), 1);
  EXPECT_EQ(RunLog().find("[http] fail"), std::string::npos);
}

// Each profile carries its own account's session: profile 0 the main one, the alt's profile the
// alt's sid, and a profile whose id has no stored alt no cookie at all.
TEST_F(ApiRequestTest, SessionOfEachAccountGoesWithItsRequests) {
  UpsertAlt(0, "xiao01", "", "");
  const int32_t alt = g_alts.list.at(0).id;
  SetAltSid(alt, "ALT-SID");
  g_prefs.session_id = "MAIN-SID";
  struct Case {
    QWebEngineProfile* profile;
    std::string cookie;
  } cases[] = {
      {AccountProfile(0), "VAVAZO=MAIN-SID"},
      {AccountProfile(alt), "VAVAZO=ALT-SID"},
      {AccountProfile(alt + 1), ""},  // a profile of no stored alt
  };
  for (const Case& c : cases) {
    // Cleared so that OnlyRequest sees this case's request alone.
    Server().ClearRequests();
    Send("/boxapi/home", false, "", c.profile);
    EXPECT_EQ(OnlyRequest().Header("Cookie").value_or(""), c.cookie);
  }
}

// 2xx and 3xx replies count as ok and 4xx and 5xx do not; in every case the body comes back
// exactly as received, unparsed, which is why a truncated JSON body still counts as ok.
TEST_F(ApiRequestTest, StatusesAndFailures) {
  struct Case {
    std::string name;
    int status;
    std::string type, body;
    bool ok;
    std::string log;  // the fail line, empty when none
  } cases[] = {
      {"no content", 204, "", "", true, ""},
      {"html 404", 404, "text/html", "<html>missing</html>", false,
       "[http] fail status=404 err=0"},
      {"server error", 500, "application/json", "{\"code\":9}", false,
       "[http] fail status=500 err=0"},
      {"plain text", 200, "text/plain", "hello", true, ""},
      {"truncated json", 200, "application/json", "{\"code\":0,\"na", true, ""},
      {"not modified style 3xx", 304, "", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied per case so CountLogLines counts this case's lines only.
    ResetRunLog();
    Server().Override("/boxapi/home", c.status, c.type, c.body);
    const Outcome outcome = Send("/boxapi/home", false, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.body, c.body);
    if (c.log.empty()) {
      EXPECT_EQ(RunLog().find("[http] fail"), std::string::npos);
    } else {
      EXPECT_EQ(CountLogLines(c.log), 1);
    }
  }
}

TEST_F(ApiRequestTest, RefusedConnectionFailsWithoutStatus) {
  // A server started and then stopped leaves a loopback port with nothing listening, so the
  // connection is refused.
  dev::PlatformServer stopped;
  ASSERT_TRUE(stopped.Start(0));
  g_site.api_base = stopped.BaseUrl();
  stopped.Stop();
  const Outcome outcome = Send("/boxapi/user", false, "");
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.ok);
  // With no reply at all, status stays 0 and the body empty.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.body, "");
  EXPECT_EQ(CountLogLines("[http] fail status=0 err=-102"), 1);
}

TEST_F(ApiRequestTest, UnknownHostFails) {
  // The .invalid top-level domain is reserved and never resolves.
  g_site.api_base = "http://no-such-host.invalid";
  const Outcome outcome = Send("/boxapi/user", false, "");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(CountLogLines("[http] fail status=0 err=-105"), 1);
}

// A body past the limit is not taken: the reply stands with its status and
// no body, which every completion answers as a malformed reply.
TEST_F(ApiRequestTest, BodyAboveTheLimitIsLeftUnread) {
  // The body is 8 + kMaxApiBodyBytes + 2 bytes, ten over the limit; the reply still counts as ok
  // with status 200, but the body is left empty and a fail line is logged.
  Server().Override("/boxapi/home", 200, "application/json",
                    "{\"pad\":\"" + std::string(kMaxApiBodyBytes, 'x') + "\"}");
  const Outcome outcome = Send("/boxapi/home", false, "");
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_TRUE(outcome.body.empty());
  EXPECT_EQ(CountLogLines("[http] fail status=200 err=-8"), 1);
}

// A 50 MB reply, announced or not: the box stops reading soon after the
// limit instead of taking the whole body in first.
TEST_F(ApiRequestTest, HugeReplyIsNotReadPastTheLimit) {
  // 50 MiB sent in 64 KiB pieces: 800 pieces, the last one full size.
  constexpr size_t kHuge = size_t{50} << 20;
  constexpr size_t kChunk = size_t{64} << 10;
  LoopbackHttp huge;
  std::atomic<size_t> sent{0};
  std::atomic<int> ended{0};
  // Writes the piece of the body at `offset`; its size, 0 once the box
  // has hung up.
  const auto provide = [&](size_t offset, httplib::DataSink& sink) {
    // The first piece opens with {"pad":" (8 bytes) and the last ends with "}, so the whole body
    // is one JSON object whose size is known up front.
    std::string piece(std::min(kChunk, kHuge - offset), 'h');
    if (offset == 0) piece.replace(0, 8, "{\"pad\":\"");
    if (offset + piece.size() == kHuge)
      piece.replace(piece.size() - 2, 2, "\"}");
    // write fails once the box has closed the connection; returning 0 stops both providers.
    if (!sink.write(piece.data(), piece.size())) return size_t{0};
    sent += piece.size();
    return piece.size();
  };
  // Sent as it is: httplib would compress a JSON type.
  constexpr char kType[] = "application/octet-stream";
  // This route announces the whole length in Content-Length.
  huge.server().Get("/sized", [&](const auto&, httplib::Response& response) {
    response.set_content_provider(
        kHuge, kType,
        [&](size_t offset, size_t, httplib::DataSink& sink) {
          return provide(offset, sink) > 0;
        },
        [&](bool) { ++ended; });
  });
  // Chunked, so no length is announced and the box can only stop while reading. The lambda keeps
  // its own offset and calls done() once all 50 MiB are out.
  huge.server().Get("/chunked", [&](const auto&, httplib::Response& response) {
    response.set_chunked_content_provider(
        kType,
        [&, offset = size_t{0}](size_t, httplib::DataSink& sink) mutable {
          if (offset >= kHuge) {
            sink.done();
            return true;
          }
          const size_t n = provide(offset, sink);
          offset += n;
          return n > 0;
        },
        [&](bool) { ++ended; });
  });
  ASSERT_TRUE(huge.Start("127.0.0.1"));
  g_site.api_base = huge.BaseUrl();
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    ResetRunLog();
    sent = 0;
    // Taken before sending, so the wait below waits for this route's provider and not an earlier
    // one.
    const int ended_before = ended;
    const Outcome outcome = Send(path, false, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.body.empty());
    EXPECT_EQ(CountLogLines("[http] fail status=200 err=-8"), 1);
    // The server's side ends once the box has hung up.
    ASSERT_TRUE(WaitUntil([&] { return ended > ended_before; }));
    // Under half of the 50 MiB means the box stopped reading early and did not read the whole body
    // before refusing it.
    EXPECT_LT(sent.load(), kHuge / 2);
  }
}

TEST_F(ApiRequestTest, BodyAtTheLimitIsTakenWhole) {
  std::string body =
      "{\"pad\":\"" + std::string(kMaxApiBodyBytes - 10, 'y') + "\"}";
  ASSERT_EQ(body.size(), kMaxApiBodyBytes);
  Server().Override("/boxapi/home", 200, "application/json", body);
  const Outcome outcome = Send("/boxapi/home", false, "");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.body.size(), body.size());
  // EXPECT_TRUE keeps a mismatch from printing both bodies in full.
  EXPECT_TRUE(outcome.body == body);
}

TEST_F(ApiRequestTest, ManyRequestsInFlightEachCompleteOnce) {
  constexpr int kCount = 40;
  std::vector<int> calls(kCount, 0);
  // All 40 requests start before any wait, spread over gid 1 to 3; each callback counts in its own
  // slot.
  for (int i = 0; i < kCount; ++i) {
    SendApiRequest(ApiUrl("/boxapi/servers?gid=" + std::to_string(i % 3 + 1)),
                   false, "", AccountProfile(0),
                   [&calls, i](bool ok, int, std::string) {
                     EXPECT_TRUE(ok);
                     ++calls[i];
                   });
  }
  ASSERT_TRUE(WaitUntil([&] {
    for (int c : calls) {
      if (c == 0) return false;
    }
    return true;
  }));
  // Every slot must be exactly 1: none skipped and none called twice.
  for (int c : calls) EXPECT_EQ(c, 1);
}

TEST_F(ApiRequestTest, CallbackIsReleasedRightAfterItsCall) {
  // The callback's capture holds the only other reference to token, so watch expires only once the
  // layer has destroyed the callback.
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  bool called = false;
  SendApiRequest(ApiUrl("/boxapi/user"), false, "", AccountProfile(0),
                 [token = std::move(token), &called](bool, int, std::string) {
                   called = true;
                 });
  ASSERT_TRUE(WaitUntil([&] { return called; }));
  // Checked as soon as called is seen, so the callback must be released during or right after its
  // call and not held until later.
  EXPECT_TRUE(watch.expired());
}

// An API host that redirects elsewhere: the session cookie and the sign-in
// body must not follow to another origin; a redirect within the origin is
// still followed with both.
TEST_F(ApiRequestTest, RedirectsLeavingTheApiOriginAreRefused) {
  LoopbackHttp elsewhere;  // another host: 127.0.0.2
  elsewhere.server().Get(".*", [](const auto&, httplib::Response& response) {
    response.set_content("{\"code\":0}", "application/json");
  });
  elsewhere.server().Post(".*", [](const auto&, httplib::Response& response) {
    response.set_content("{\"code\":0}", "application/json");
  });
  ASSERT_TRUE(elsewhere.Start("127.0.0.2"));
  LoopbackHttp api;
  const std::string away = elsewhere.BaseUrl();
  // Filled in after api.Start, when the port is known; the handler reads it by reference.
  std::string base;
  auto redirect = [&](const httplib::Request& request,
                      httplib::Response& response) {
    const std::string& path = request.path;
    // The redirect status is the last path segment: "/away/307" redirects with 307.
    const int status = std::stoi(path.substr(path.rfind('/') + 1));
    if (path.rfind("/same/", 0) == 0) {
      response.set_redirect(base + "/landed?ticket=T", status);
    } else {
      response.set_redirect(away + "/stolen?ticket=SECRET", status);
    }
  };
  api.server().Get("/(away|same)/.*", redirect);
  api.server().Post("/(away|same)/.*", redirect);
  api.server().Get("/landed", [](const auto&, httplib::Response& response) {
    response.set_content("{\"code\":0}", "application/json");
  });
  // The server's handlers run on its own thread while the test reads landed_body on the main
  // thread.
  std::mutex landed_mu;
  std::string landed_body;
  api.server().Post("/landed", [&](const httplib::Request& request,
                                   httplib::Response& response) {
    {
      std::lock_guard lock(landed_mu);
      landed_body = request.body;
    }
    response.set_content("{\"code\":0}", "application/json");
  });
  ASSERT_TRUE(api.Start("127.0.0.1"));
  base = api.BaseUrl();
  g_site.api_base = base;
  g_prefs.session_id = "SECRET-SID";

  struct Case {
    std::string path;
    bool post;
  } away_cases[] = {
      {"/away/301", false}, {"/away/302", false}, {"/away/303", true},
      {"/away/307", true},  {"/away/308", true},  {"/away/302", true},
  };
  for (const Case& c : away_cases) {
    SCOPED_TRACE(c.path);
    ResetRunLog();
    const Outcome outcome = Send(c.path, c.post, "username=a&password=pw");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.body, "");
    // The refused target is logged without its query.
    EXPECT_EQ(CountLogLines("[http] redirect refused: " + away + "/stolen"), 1);
    EXPECT_EQ(CountLogLines("[http] fail status=0 err=-311"), 1);
    // Neither the ticket in the refused address nor the session id may reach the run log.
    EXPECT_EQ(RunLog().find("SECRET"), std::string::npos);
  }
  // No request of any case reached the other host.
  EXPECT_TRUE(elsewhere.Requests().empty());

  // Within the origin both redirects are followed and keep the session cookie.
  for (const char* path : {"/same/302", "/same/307"}) {
    SCOPED_TRACE(path);
    const Outcome outcome = Send(path, true, "username=a&password=pw");
    EXPECT_TRUE(outcome.ok);
    const auto seen = api.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().target, "/landed?ticket=T");
    EXPECT_EQ(seen.back().cookie, "VAVAZO=SECRET-SID");
  }
  std::lock_guard lock(landed_mu);
  // The 302 turns the POST into a GET, which the GET handler for /landed answers; only the 307
  // repeats the POST with its body.
  EXPECT_EQ(landed_body, "username=a&password=pw");  // re-posted by 307
}

// Servers that accept and then go quiet: the request ends as a network
// failure once nothing has moved for the silence time; a slow server that
// keeps sending is not cut off.
TEST_F(ApiRequestTest, SilentServersTimeOut) {
  SetApiTimeoutsForTest({5000, 700, 10000});
  // Puts the default timeouts back ({}) when the test ends, even when an ASSERT returns early.
  struct Restore {
    ~Restore() { SetApiTimeoutsForTest({}); }
  } restore;
  LoopbackHttp slow;
  // /hold accepts and never answers; /stall sends its headers and one byte, then goes quiet.
  slow.server().Get("/hold",
                    [&](const auto&, httplib::Response&) { slow.Hold(); });
  slow.server().Get("/stall", [&](const auto&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json",
                                          [&](size_t, httplib::DataSink& sink) {
                                            sink.write("{", 1);
                                            slow.Hold();
                                            // false ends the response once Hold has returned.
                                            return false;
                                          });
  });
  // 16 bytes, one every 100 ms: offset 0 sends "{", offsets 1 to 14 a space and offset 15 "}". The
  // reply keeps moving, so it must not be cut off.
  slow.server().Get("/trickle", [](const auto&, httplib::Response& response) {
    response.set_content_provider(
        16, "application/json",
        [](size_t offset, size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          sink.write(offset == 0 ? "{" : offset < 15 ? " " : "}", 1);
          return true;
        });
  });
  ASSERT_TRUE(slow.Start("127.0.0.1"));
  g_site.api_base = slow.BaseUrl();

  ResetRunLog();
  const Outcome trickled = Send("/trickle", false, "");
  EXPECT_TRUE(trickled.ok) << RunLog();
  EXPECT_EQ(trickled.body, "{" + std::string(14, ' ') + "}");
  for (const char* path : {"/hold", "/stall"}) {
    SCOPED_TRACE(path);
    ResetRunLog();
    const Outcome outcome = Send(path, false, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(CountLogLines("[http] fail status=0 err=-7"), 1);
  }
}

// A server that trickles its reply never goes silent; the request still
// ends, as a network failure, once its whole time is up.
TEST_F(ApiRequestTest, TricklingServerMeetsTheRequestDeadline) {
  SetApiTimeoutsForTest({5000, 5000, 10000, 800});
  // Puts the default timeouts back whatever way the test ends.
  struct Restore {
    ~Restore() { SetApiTimeoutsForTest({}); }
  } restore;
  LoopbackHttp slow;
  std::atomic<int> trickled{0};
  // A byte every 20 ms, far more often than the silence allows.
  const auto drip = [&](size_t offset, httplib::DataSink& sink) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stops once the box has hung up.
    if (!sink.write(offset == 0 ? "{" : " ", 1)) return false;
    ++trickled;
    return true;
  };
  slow.server().Get("/sized", [&](const auto&, httplib::Response& response) {
    // 1 MiB at one byte per 20 ms would take over 20 s, so only the request's deadline can end it.
    response.set_content_provider(
        size_t{1} << 20, "application/json",
        [&](size_t offset, size_t, httplib::DataSink& sink) {
          return drip(offset, sink);
        });
  });
  slow.server().Get("/chunked", [&](const auto&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/json",
        [&, offset = size_t{0}](size_t, httplib::DataSink& sink) mutable {
          // offset++ makes the first call the one that writes "{".
          return drip(offset++, sink);
        });
  });
  ASSERT_TRUE(slow.Start("127.0.0.1"));
  g_site.api_base = slow.BaseUrl();
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    ResetRunLog();
    trickled = 0;
    const Outcome outcome = Send(path, false, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(CountLogLines("[http] fail status=0 err=-7"), 1);
    // More than one byte arrived, so the connection was not silent and the failure came from the
    // deadline.
    EXPECT_GT(trickled.load(), 1);
  }
}

}  // namespace
}  // namespace box::test
