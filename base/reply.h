// SPDX-License-Identifier: MIT
// The answer to one call: from a page through vemoHost.call, or from start-up
// and the window commands. Every layer that answers a call uses it; what
// carries the answer back to a page is the bridge's business.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/json_text.h"

namespace box {

// Copyable; call it once, on the main thread, with the ok flag and the reply
// text (UTF-8, by convention JSON). One made by the bridge holds the calling
// page weakly: a page that has gone away simply receives nothing.
using Reply = std::function<void(bool ok, const std::string& data)>;

// {"code":0}: the answer of a call that succeeded with nothing to tell.
inline std::string DoneReply() { return JsonText(JsonValue{{"code", 0}}); }

// {"code":1,"msg":<msg as a JSON string>}; every error answer uses it.
// A refusal about one form field names it ("field"), for the page to put
// the caret there.
inline std::string ErrorReply(std::string_view msg,
                              std::string_view field = {}) {
  JsonValue value{{"code", 1}, {"msg", std::string(msg)}};
  if (!field.empty()) value["field"] = std::string(field);
  return JsonText(value);
}

// The answer to a command whose change could not be saved:
// {"code":1,"msg":"保存失败：<why>"}.
inline std::string SaveFailedReply(std::string_view why) {
  return ErrorReply("保存失败：" + std::string(why));
}

// The two ways a call fails; both answer ErrorReply(msg). A refusal
// (kRefused) is an answer with ok true: the page's call resolves and the
// page reads "code" and "msg". kNoAnswer answers with ok false, so that a
// page's Bridge.call rejects: a command the box does not know, and the
// pages' reads of the platform ("user", "home", "servers", "gamesite") that
// got no reply (and a "home" reply that is no object).
enum class Failure { kRefused, kNoAnswer };

// The one place a failure is answered.
inline void Fail(const Reply& reply, Failure failure, std::string_view msg,
                 std::string_view field = {}) {
  reply(failure == Failure::kRefused, ErrorReply(msg, field));
}

}  // namespace box
