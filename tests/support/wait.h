// SPDX-License-Identifier: MIT
// The one wait of the tests: until a condition holds, with a ceiling that
// only keeps a broken run from hanging.
#pragma once

#include <chrono>
#include <functional>

namespace box::test {

// The ceiling of a wait that names none: generous, since two cores run the
// engine and everything else.
inline constexpr std::chrono::milliseconds kWaitLimit{90000};

// Checks cond() until it holds; false once `limit` has passed. Between
// checks, on the main thread of a running application, the event loop runs
// (deferred deletes included) so that what cond() waits for can happen;
// elsewhere (no application, another thread, a forked child) the wait
// sleeps for `poll`. Conditions that are dear to check (another process,
// the display) pass a longer poll.
bool WaitUntil(const std::function<bool()>& cond,
               std::chrono::milliseconds limit = kWaitLimit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(2));

// Posts a marker behind every event queued on the main thread so far and
// runs the event loop until it has come back: whatever those events were to
// do (a queued call, a deferred delete) has been done. Main thread of a
// running application only; false after the wait's ceiling.
bool PassQueuedEvents();

}  // namespace box::test
