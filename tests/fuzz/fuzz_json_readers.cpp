// SPDX-License-Identifier: MIT
// Every JSON reader on arbitrary text: none may crash, and a quoted value
// must read back as itself.
#include <cstdint>
#include <cstdlib>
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
  return 0;
}
