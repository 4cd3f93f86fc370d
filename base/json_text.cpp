// SPDX-License-Identifier: MIT
#include "base/json_text.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <locale.h>
#include <stdlib.h>

#include "base/run_log.h"

namespace box {

std::string JsonEscape(std::string_view text, bool keep_line_separators) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    switch (b) {
      case 0x08:
        out += "\\b";
        continue;
      case 0x09:
        out += "\\t";
        continue;
      case 0x0A:
        out += "\\n";
        continue;
      case 0x0C:
        out += "\\f";
        continue;
      case 0x0D:
        out += "\\r";
        continue;
      case 0x22:
        out += "\\\"";
        continue;
      case 0x5C:
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (b < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else if (!keep_line_separators && b == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028"
                                                             : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string JsonQuote(std::string_view text) {
  return "\"" + JsonEscape(text, true) + "\"";
}

std::string JsonQuoteForScript(std::string_view text) {
  return "\"" + JsonEscape(text, false) + "\"";
}

// Compact output with raw UTF-8. Invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string JsonText(const JsonValue& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false,
                    JsonValue::error_handler_t::replace);
}

std::string JsonTextForScript(const JsonValue& value) {
  // The two separators can only stand inside strings, where their escaped
  // form means the same character.
  const std::string text = JsonText(value);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// NaN and infinities become 0, as JSON cannot hold them. The value is printed with `digits`
// significant digits and read back, so 3.14159 with 3 gives 3.14, 2.9996 with 3 gives the integer
// 3, and 1234567 with 3 gives 1230000.
JsonValue JsonFigure(double value, int digits) {
  if (!std::isfinite(value)) return 0;
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value,
                                     std::chars_format::general, digits);
  double rounded = 0;
  std::from_chars(text, written.ptr, rounded);
  // Whole figures within a double's exact integers are written as integers.
  if (std::fabs(rounded) < 9007199254740992.0 && rounded == std::trunc(rounded))
    return static_cast<int64_t>(rounded);
  return rounded;
}

// Counts bracket depth outside strings only; escapes are tracked so \" does not end a string.
// Unmatched closers never push depth below 0. Scanning stops as soon as the limit is passed, so
// `[{"a":"[["}]` gives 2.
int JsonNestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::optional<nlohmann::json> ParseJsonObject(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The depth is checked before parsing, so deeply nested text never reaches the recursive parser.
  if (JsonNestingDepth(text) > kMaxJsonDepth) {
    // A page or server can send these at will: the first few say so.
    static std::atomic<int> logged{0};
    // The counter is shared by all threads and never reset, so only the first 10 refusals are
    // logged.
    if (logged.fetch_add(1) < 10)
      LogLine("[box] JSON refused: nested deeper than " +
              std::to_string(kMaxJsonDepth) + " levels");
    return std::nullopt;
  }
  // Parse errors give a discarded value instead of throwing, and comments are not accepted.
  nlohmann::json j = nlohmann::json::parse(text, nullptr,
                                           /*allow_exceptions=*/false,
                                           /*ignore_comments=*/false);
  if (!j.is_object()) return std::nullopt;  // also the parse-error value
  return j;
}

JsonFields::JsonFields(std::string_view text) : owned_(ParseJsonObject(text)) {
  // obj_ points into owned_, this object's own parsed copy.
  if (owned_) obj_ = &*owned_;
}

// Borrows the caller's value, which must outlive this object. Anything but an object leaves obj_
// null, so every getter returns its default.
JsonFields::JsonFields(const nlohmann::json* value)
    : obj_(value && value->is_object() ? value : nullptr) {}

const nlohmann::json* JsonFields::Find(std::string_view key) const {
  if (!obj_) return nullptr;
  auto it = obj_->find(key);
  return it == obj_->end() ? nullptr : &*it;
}

std::string JsonFields::String(std::string_view key,
                               std::string_view def) const {
  const nlohmann::json* v = Find(key);
  if (!v || !v->is_string()) return std::string(def);
  const auto& s = v->get_ref<const std::string&>();
  // An empty string also yields the default.
  return s.empty() ? std::string(def) : s;
}

double JsonFields::Number(std::string_view key, double def) const {
  const nlohmann::json* v = Find(key);
  if (!v) return def;
  if (v->is_number()) return v->get<double>();
  // Both true and false read as 0.
  if (v->is_boolean()) return 0;  // no caller reads booleans as numbers
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    // atof's rules, but always with "." as the decimal point: a Qt process
    // takes LC_NUMERIC from the user's environment.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // A string that is not a number, such as "abc", gives 0, not the default, and "1,5" gives 1.
    // The C locale is made once and kept for the process.
    return s.empty() ? def : strtod_l(s.c_str(), nullptr, c_locale);
  }
  return def;
}

int32_t JsonFields::Int(std::string_view key, int32_t def) const {
  const double d = Number(key, def);
  // Out-of-range values are not relied upon; clamp instead of overflowing.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int32_t>(d);
}

bool JsonFields::Bool(std::string_view key, bool def) const {
  const nlohmann::json* v = Find(key);
  if (!v) return def;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    // Only "1" and "true" count, so "TRUE" or "yes" is false. Null, arrays and objects fall
    // through to the default.
    return s == "1" || s == "true";
  }
  return def;
}

std::string JsonGetString(std::string_view text, std::string_view key,
                          std::string_view def) {
  // Each JsonGet* parses the whole text again; for several keys, one JsonFields avoids repeated
  // parsing.
  return JsonFields(text).String(key, def);
}

double JsonGetNumber(std::string_view text, std::string_view key, double def) {
  return JsonFields(text).Number(key, def);
}

int32_t JsonGetInt(std::string_view text, std::string_view key, int32_t def) {
  return JsonFields(text).Int(key, def);
}

bool JsonGetBool(std::string_view text, std::string_view key, bool def) {
  return JsonFields(text).Bool(key, def);
}

}  // namespace box
