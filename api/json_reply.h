// SPDX-License-Identifier: MIT
// Reading a reply body the way every completion does.
#pragma once

#include <string>

#include "base/json_text.h"
#include "base/reply.h"

namespace box {

// True when the body is a JSON object: it begins with "{" and parses as one
// (a body cut off in transfer does not count).
inline bool LooksLikeObject(const std::string& body) {
  return !body.empty() && body.front() == '{' && ParseJsonObject(body);
}

// The body when it looks like an object, else the error answer
// "服务器返回异常".
inline std::string ObjectOrServerError(const std::string& body) {
  return LooksLikeObject(body) ? body : ErrorReply("服务器返回异常");
}

}  // namespace box
