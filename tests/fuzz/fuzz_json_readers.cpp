// SPDX-License-Identifier: MIT
// Every JSON reader on arbitrary text, also nested far too deep: none may
// crash, and a quoted value must read back as itself.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)box::ParseJsonObject(text);
  for (std::string_view key : {"", "a", "code", "list", "seq", "max_tabs"}) {
    (void)box::JsonGetString(text, key, "def");
    (void)box::JsonGetNumber(text, key, 1.5);
    (void)box::JsonGetInt(text, key, -7);
    (void)box::JsonGetBool(text, key, true);
  }

  // Writing then reading: a quoted string is read back unchanged whenever
  // the parser accepts it (invalid UTF-8 is refused as a whole).
  const std::string doc = "{\"k\":" + box::JsonQuote(text) + "}";
  if (box::ParseJsonObject(doc) && !text.empty() &&
      box::JsonGetString(doc, "k", "") != text)
    std::abort();
  const std::string script = "{\"k\":" + box::JsonQuoteForScript(text) + "}";
  if (box::ParseJsonObject(doc).has_value() !=
      box::ParseJsonObject(script).has_value())
    std::abort();

  // The input nested inside arrays and objects, as deep as its first two
  // bytes say (mostly around the limit; up to 130,560 levels after 0xFF):
  // nothing deeper than the limit is accepted, and whatever is accepted can
  // be written out and copied.
  if (size >= 2) {
    const size_t depth = data[0] == 0xFF ? size_t{data[1]} * 512 : data[1];
    const std::string_view inner = text.substr(2);
    std::string nested = "{\"k\":";
    for (size_t i = 0; i < depth; ++i) nested += i % 2 ? "{\"a\":" : "[";
    nested += inner;
    for (size_t i = depth; i > 0; --i) nested += (i - 1) % 2 ? "}" : "]";
    nested += "}";
    const std::optional<nlohmann::json> parsed = box::ParseJsonObject(nested);
    if (parsed) {
      if (depth + 1 > box::kMaxJsonDepth) std::abort();  // refused above 64
      const nlohmann::json copy = *parsed;
      (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (copy != *parsed) std::abort();
    }
    (void)box::JsonGetString(nested, "k", "");
  }
  return 0;
}
