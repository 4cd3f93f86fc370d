// SPDX-License-Identifier: MIT
// JSON as the box writes and reads it: quoting for replies and for script,
// and lenient member readers. Stateless and safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace box {

// Body of a JSON string literal for UTF-8 text, without the quotes. With
// keep_line_separators false, U+2028 and U+2029 are escaped too, so the
// literal can sit inside script source.
std::string JsonEscape(std::string_view text, bool keep_line_separators);

// The quoting used for every JSON value the box writes.
std::string JsonQuote(std::string_view text);
// The quoting used for literals placed in script that a page runs.
std::string JsonQuoteForScript(std::string_view text);

// A JSON value the box writes: an object's members come out in the order
// they were set.
using JsonValue = nlohmann::ordered_json;

// The text of a value as the box writes JSON: no spaces, UTF-8 as it is,
// strings escaped as JsonQuote escapes them, and bytes that are not UTF-8
// written as U+FFFD. Every JSON text the box writes is made here.
std::string JsonText(const JsonValue& value);
// JsonText with U+2028 and U+2029 escaped too, for text placed in script.
std::string JsonTextForScript(const JsonValue& value);

// A figure as the box writes one: rounded to `digits` significant digits,
// a whole one as an integer ("12.5", "100", "1234570"); not finite gives 0.
// Locale-independent.
JsonValue JsonFigure(double value, int digits = 6);

// How deep arrays and objects may nest in any JSON the box reads: values
// are copied, compared and written out recursively, so deeper input would
// use up the stack.
inline constexpr int kMaxJsonDepth = 64;

// The nesting depth of a JSON text ("{}" is 1, "[{}]" is 2), counting
// brackets outside strings; the count stops at limit + 1. Exact for valid
// JSON.
int JsonNestingDepth(std::string_view text, int limit = kMaxJsonDepth);

// Strict RFC 8259 parse; an object or nothing (parse error, array, scalar,
// nesting deeper than kMaxJsonDepth, which also writes a run-log line). Every
// JSON text the box reads goes through here.
std::optional<nlohmann::json> ParseJsonObject(std::string_view text);

// The top-level members of one JSON object text, parsed once. The readers
// never fail: a text that is not an object, a missing member or one of an
// unusable type gives the caller's default.
class JsonFields {
 public:
  explicit JsonFields(std::string_view text);
  // The members of a value parsed already, which must outlive this object
  // (anything but an object reads as no object).
  explicit JsonFields(const nlohmann::json* value);
  JsonFields(const JsonFields&) = delete;
  JsonFields& operator=(const JsonFields&) = delete;

  bool is_object() const { return obj_ != nullptr; }

  // A string member; an empty string gives the default too.
  std::string String(std::string_view key, std::string_view def) const;
  // A number, or a numeric string read as atof would (with "." always).
  double Number(std::string_view key, double def) const;
  // Number() limited to the int32 range, NaN as 0.
  int32_t Int(std::string_view key, int32_t def) const;
  // true/false, a number (non-zero), or the strings "1" and "true".
  bool Bool(std::string_view key, bool def) const;

 private:
  const nlohmann::json* Find(std::string_view key) const;

  std::optional<nlohmann::json> owned_;  // parsed from the text
  const nlohmann::json* obj_ = nullptr;  // the object read; null: none
};

// One member of a text read once: JsonFields(text).String(key, def) and so
// on. A caller reading several members of one text uses JsonFields.
std::string JsonGetString(std::string_view text, std::string_view key,
                          std::string_view def);
double JsonGetNumber(std::string_view text, std::string_view key, double def);
int32_t JsonGetInt(std::string_view text, std::string_view key, int32_t def);
bool JsonGetBool(std::string_view text, std::string_view key, bool def);

}  // namespace box
