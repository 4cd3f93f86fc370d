// SPDX-License-Identifier: MIT
#include "base/url_text.h"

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
