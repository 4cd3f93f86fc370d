// SPDX-License-Identifier: MIT
#include "base/url_text.h"

#include <algorithm>
#include <string>

namespace box {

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

namespace {

bool IsSpecialScheme(std::string_view scheme) {
  std::string lower(scheme);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "http" || lower == "https" || lower == "ws" ||
         lower == "wss" || lower == "ftp";
}

// Where the authority of "scheme://authority..." starts, or npos when the
// address has none. As in the engine, web schemes take any run of slashes
// and backslashes (none too) before it.
size_t AuthorityStart(std::string_view url) {
  size_t i = 0;
  while (i < url.size() &&
         ((url[i] >= 'A' && url[i] <= 'Z') ||
          (url[i] >= 'a' && url[i] <= 'z') ||
          (i > 0 && ((url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                     url[i] == '-' || url[i] == '.'))))
    ++i;
  if (i == 0 || i >= url.size() || url[i] != ':') return std::string_view::npos;
  const size_t after = i + 1;
  if (IsSpecialScheme(url.substr(0, i))) {
    const size_t start = url.find_first_not_of("/\\", after);
    return start == std::string_view::npos ? url.size() : start;
  }
  if (url.substr(after, 2) != "//") return std::string_view::npos;
  return after + 2;
}

}  // namespace

std::string RedactUrl(std::string_view url) {
  std::string out;
  size_t rest = 0;
  if (const size_t start = AuthorityStart(url);
      start != std::string_view::npos) {
    // The authority ends where the engine ends it; the user part is all of
    // it up to its last "@".
    const size_t end = std::min(url.find_first_of("/?#\\", start), url.size());
    const size_t at = url.substr(start, end - start).rfind('@');
    out.append(url.substr(0, start));
    rest = at == std::string_view::npos ? start : start + at + 1;
  }
  // The fragment never reaches a server; it may carry tokens.
  url = url.substr(0, url.find('#', rest));
  const size_t question = url.find('?', rest);
  if (question == std::string_view::npos) return out.append(url.substr(rest));
  out.append(url.substr(rest, question + 1 - rest));
  const std::string_view query = url.substr(question + 1);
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
  return out;
}

}  // namespace box
