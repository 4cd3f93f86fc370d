// SPDX-License-Identifier: MIT
#include "api/json_reply.h"

#include <nlohmann/json.hpp>

namespace box {

std::optional<std::string> PageObject(std::string_view body) {
  if (body.empty() || body.front() != '{' || body.size() > kMaxPageReplyBytes)
    return std::nullopt;
  // The parser keeps its own stack, but writing the object out again
  // recurses: too deep a value is refused while it is read.
  bool too_deep = false;
  const nlohmann::ordered_json::parser_callback_t limit_depth =
      [&too_deep](int depth, nlohmann::ordered_json::parse_event_t event,
                  nlohmann::ordered_json&) {
        using Event = nlohmann::ordered_json::parse_event_t;
        if ((event == Event::object_start || event == Event::array_start) &&
            depth >= kMaxPageReplyDepth) {
          too_deep = true;
          return false;  // not kept; the reading goes on to the end
        }
        return true;
      };
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(
      body, limit_depth, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (too_deep || !value.is_object()) return std::nullopt;
  std::string text =
      value.dump(-1, ' ', /*ensure_ascii=*/false,
                 nlohmann::ordered_json::error_handler_t::replace);
  if (text.size() > kMaxPageReplyBytes) return std::nullopt;
  return text;
}

std::string NamingField(const std::string& refusal, std::string_view field) {
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(
      refusal, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (!value.is_object()) return refusal;
  value["field"] = field;
  return value.dump(-1, ' ', /*ensure_ascii=*/false,
                    nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace box
