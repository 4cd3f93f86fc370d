// SPDX-License-Identifier: MIT
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <locale.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

namespace box {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Looks up one member of a JSON object text; null when absent or unusable.
const nlohmann::json* FindMember(const std::optional<nlohmann::json>& obj,
                                 std::string_view key) {
  if (!obj) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

constexpr std::array<int8_t, 256> MakeBase64Table() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kBase64Table = MakeBase64Table();
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::u16string Utf8ToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    unsigned char b = at(i);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // Length and the valid range of the second byte (excludes overlong
    // forms, surrogates and values above U+10FFFF).
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // Consume the longest valid prefix; a broken sequence gives one U+FFFD.
    size_t k = 1;
    bool ok = true;
    for (; k < static_cast<size_t>(len); ++k) {
      if (i + k >= n) {
        ok = false;
        break;
      }
      unsigned char c = at(i + k);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out += kReplacement;
      i += k;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 3);
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() &&
        wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string IntToString(int32_t n) { return std::to_string(n); }

std::string JsonEscape(std::string_view text, bool keep_line_separators) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    switch (b) {
      case 0x08: out += "\\b"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0C: out += "\\f"; continue;
      case 0x0D: out += "\\r"; continue;
      case 0x22: out += "\\\""; continue;
      case 0x5C: out += "\\\\"; continue;
      default: break;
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

std::optional<nlohmann::json> ParseJsonObject(std::string_view text) {
  if (text.empty()) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(text, nullptr,
                                           /*allow_exceptions=*/false,
                                           /*ignore_comments=*/false);
  if (!j.is_object()) return std::nullopt;  // also the parse-error value
  return j;
}

std::string JsonGetString(std::string_view text, std::string_view key,
                          std::string_view def) {
  auto obj = ParseJsonObject(text);
  const nlohmann::json* v = FindMember(obj, key);
  if (!v || !v->is_string()) return std::string(def);
  const auto& s = v->get_ref<const std::string&>();
  return s.empty() ? std::string(def) : s;
}

double JsonGetNumber(std::string_view text, std::string_view key, double def) {
  auto obj = ParseJsonObject(text);
  const nlohmann::json* v = FindMember(obj, key);
  if (!v) return def;
  if (v->is_number()) return v->get<double>();
  if (v->is_boolean()) return 0;  // no caller reads booleans as numbers
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    // atof's rules, but always with "." as the decimal point: a Qt process
    // takes LC_NUMERIC from the user's environment.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return s.empty() ? def : strtod_l(s.c_str(), nullptr, c_locale);
  }
  return def;
}

int32_t JsonGetInt(std::string_view text, std::string_view key, int32_t def) {
  double d = JsonGetNumber(text, key, def);
  // Out-of-range values are not relied upon; clamp instead of overflowing.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

bool JsonGetBool(std::string_view text, std::string_view key, bool def) {
  auto obj = ParseJsonObject(text);
  const nlohmann::json* v = FindMember(obj, key);
  if (!v) return def;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    return s == "1" || s == "true";
  }
  return def;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
        c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string SafeFileName(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!keep) ch = '_';
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = b(i) << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v = kBase64Table[static_cast<unsigned char>(ch)];
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string LogSafeText(std::string_view text, size_t max_chars) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::u16string wide = Utf8ToWide(text);
  std::u16string kept;
  size_t chars = 0;
  bool cut = false;
  for (size_t i = 0; i < wide.size(); ++i) {
    if (chars == max_chars) {
      cut = true;
      break;
    }
    kept.push_back(wide[i]);
    // A surrogate pair is one character.
    if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()) {
      kept.push_back(wide[++i]);
    }
    ++chars;
  }
  std::string out;
  std::u16string plain;
  auto flush = [&] {
    out += WideToUtf8(plain);
    plain.clear();
  };
  for (char16_t c : kept) {
    if (c == u'\r' || c == u'\n' || c == u'\t') {
      flush();
      out += c == u'\r' ? "\\r" : c == u'\n' ? "\\n" : "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      flush();
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      flush();
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(c >> shift) & 15];
    } else {
      plain.push_back(c);
    }
  }
  flush();
  if (cut) out += "\xE2\x80\xA6";
  return out;
}

std::string RedactUrlQuery(std::string_view url) {
  const size_t end = std::min(url.find('#'), url.size());
  const size_t question = url.find('?');
  if (question >= end) return std::string(url);
  std::string out(url.substr(0, question + 1));
  const std::string_view query = url.substr(question + 1, end - question - 1);
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view pair = query.substr(start, amp - start);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos) {
      out.append(pair.substr(0, equals)).append("=*");
    } else {
      out.append(pair);
    }
    if (amp == query.size()) break;
    out += '&';
    start = amp + 1;
  }
  out.append(url.substr(end));
  return out;
}

}  // namespace box
