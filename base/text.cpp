// SPDX-License-Identifier: MIT
#include "base/text.h"

#include <algorithm>
#include <string>

#include "base/utf16.h"

namespace box {

std::string IntToString(int32_t n) { return std::to_string(n); }

// Blanks are the space and the bytes tab through CR, as isspace takes them in the C locale. `text`
// is shortened only after at least one digit has been read, so a lone sign or no digits returns
// nothing and leaves `text` as it was.
std::optional<int32_t> ScanInt(std::string_view& text) {
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  const size_t digits = i;
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Capping at 2^32 keeps the int64 from overflowing on any run of digits, and it stays outside
    // the int32 range, so the clamp below still limits it. For example, "-99999999999" caps at
    // 4294967296, is negated and clamps to INT32_MIN.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    ++i;
  }
  if (i == digits) return std::nullopt;
  text.remove_prefix(i);
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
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

std::string LogSafeText(std::string_view text, size_t max_chars) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::u16string wide = Utf8ToWide(text);
  std::u16string kept;
  size_t chars = 0;
  bool cut = false;
  for (size_t i = 0; i < wide.size(); ++i) {
    // The check comes before a character is taken, so exactly max_chars are kept and the mark is
    // added only when more follow. With max_chars 3, "abcd" gives "abc…" and "abc" gives "abc".
    // Characters are counted before escaping, so escapes do not use up the limit.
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
  // Unescaped characters are gathered and converted in runs, so a surrogate pair is never split
  // between two conversions.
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
  // The mark goes on after escaping, so it is never escaped itself and is not counted in
  // max_chars.
  if (cut) out += "\xE2\x80\xA6";
  return out;
}

}  // namespace box
