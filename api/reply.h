// SPDX-License-Identifier: MIT
// The error answer given to pages: {"code":1,"msg":"..."}.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace box {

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
