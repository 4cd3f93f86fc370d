// SPDX-License-Identifier: MIT
// Reading a reply body the way every completion does, and the one way a
// server's object is handed on to a page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_request.h"
#include "base/json_text.h"
#include "base/reply.h"

namespace box {

// Largest object text a page is handed (the request layer reads no more).
inline constexpr size_t kMaxPageReplyBytes = kMaxApiBodyBytes;
// Deepest nesting of objects and arrays a page is handed.
inline constexpr int kMaxPageReplyDepth = 64;

// True when the body is a JSON object: it begins with "{" and parses as one
// (a body cut off in transfer does not count).
inline bool LooksLikeObject(const std::string& body) {
  return !body.empty() && body.front() == '{' && ParseJsonObject(body);
}

// The object a reply body holds, as a page receives it: parsed and written
// anew by the JSON library (members in the server's order, no spaces), so
// the server's own text never reaches a page. Nothing when the body is not
// one JSON object beginning with "{", nests deeper than kMaxPageReplyDepth,
// or is (or comes out) longer than kMaxPageReplyBytes.
std::optional<std::string> PageObject(std::string_view body);

// PageObject of the body, else the error answer "服务器返回异常".
inline std::string ObjectOrServerError(const std::string& body) {
  std::optional<std::string> object = PageObject(body);
  return object ? std::move(*object) : ErrorReply("服务器返回异常");
}

// A refusal object (as PageObject or ErrorReply write it) with the member
// "field" set to the name of the form field the refusal is about, so the
// page puts the caret there. Text that is not an object comes back as it is.
std::string NamingField(const std::string& refusal, std::string_view field);

// ObjectOrServerError of the body of a refusal, the server's object naming
// the form field it is about; the error answer names none.
inline std::string RefusalOrServerError(const std::string& body,
                                        std::string_view field) {
  std::optional<std::string> object = PageObject(body);
  return object ? NamingField(*object, field) : ErrorReply("服务器返回异常");
}

}  // namespace box
