// SPDX-License-Identifier: MIT
// One request to the platform's web API and its completion. Requests run on
// the main thread's event loop; completions arrive there too, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QWebEngineProfile;

namespace box {

// ok: no network error and a status in 200..399; status: the HTTP status,
// 0 when no response arrived; body: the bytes received (also on failure).
// Called exactly once per request and destroyed right after the call.
using ApiCallback = std::function<void(bool ok, int status, std::string body)>;

// Largest reply body taken in (1 MiB), more than any page needs. The body of
// a longer reply is not read past the limit: the request ends there, the run
// log gets "[http] fail status=<status> err=-8", and the callback gets the
// status with an empty body (ok as the status alone says), which every
// completion answers as a malformed reply.
inline constexpr size_t kMaxApiBodyBytes = size_t{1} << 20;

// Time-outs of every API request: no connection (or no request sent) after
// `connect_ms`, no byte moving for `silence_ms` afterwards, or the request
// still running `request_ms` after it was sent (however its bytes trickle
// in) ends it as a network failure (status 0, error -7). The start-up probe
// gives up after `probe_ms` and the first window opens.
struct ApiTimeouts {
  int connect_ms = 10 * 1000;
  int silence_ms = 30 * 1000;
  int probe_ms = 10 * 1000;
  int request_ms = 60 * 1000;
};
const ApiTimeouts& CurrentApiTimeouts();
// Shorter time-outs for tests; requests started afterwards use them.
void SetApiTimeoutsForTest(const ApiTimeouts& timeouts);
// Requests whose completion has not run yet: once it is 0, every answer
// asked for so far has been handled. For tests.
int ApiRequestsUnansweredForTest();

// Starts a GET (post false) or POST of url in the account whose profile
// `profile` is (AccountProfile(alt)). `body` is the form-encoded body, sent
// with POST only (also when empty). Returns at once; `done` runs from the event
// loop.
void SendApiRequest(const std::string& url, bool post, const std::string& body,
                    QWebEngineProfile* profile, ApiCallback done);

}  // namespace box
