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

// {"code":1,"msg":<msg as a JSON string>}; every error answer uses it.
inline std::string ErrorReply(std::string_view msg) {
  return "{\"code\":1,\"msg\":" + JsonQuote(msg) + "}";
}

// The answer to a command whose change could not be saved:
// {"code":1,"msg":"保存失败：<why>"}.
inline std::string SaveFailedReply(std::string_view why) {
  return ErrorReply("保存失败：" + std::string(why));
}

}  // namespace box
