// SPDX-License-Identifier: MIT
#include "tools/devserver/byte_range.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace box::dev {

// Anything but one plain "bytes=" range returns kind kNone.
ByteRange ParseByteRange(const std::string& header, std::uint64_t size) {
  ByteRange r;
  const std::string prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return r;
  std::string range_text = header.substr(prefix.size());
  range_text.erase(0, range_text.find_first_not_of(" \t"));
  // An all-blank range text ends up empty here and then fails the dash check.
  range_text.erase(range_text.find_last_not_of(" \t") + 1);
  const auto dash = range_text.find('-');
  if (range_text.find(',') != std::string::npos || dash == std::string::npos)
    return r;
  auto number = [](const std::string& text) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // from_chars with the end check rejects an empty text, a sign, inner spaces, trailing
    // characters and values above UINT64_MAX.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return v;
  };
  const std::string a = range_text.substr(0, dash);
  const std::string b = range_text.substr(dash + 1);
  if (a.empty()) {  // suffix: the last b bytes
    const auto n = number(b);
    if (!n) return r;
    if (*n == 0 || size == 0) {
      r.kind = ByteRange::kUnsatisfiable;
      return r;
    }
    r.kind = ByteRange::kSatisfiable;
    // For size 100, "-30" gives 70..99, and "-500" is clamped to 0..99.
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
    return r;
  }
  const auto from = number(a);
  // An open end, as in "5-", becomes UINT64_MAX and is then clamped to size-1.
  const auto to =
      b.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(b);
  // A reversed range such as "9-5" is kNone, not unsatisfiable.
  if (!from || !to || *to < *from) return r;
  if (*from >= size) {
    r.kind = ByteRange::kUnsatisfiable;
    return r;
  }
  r.kind = ByteRange::kSatisfiable;
  r.first = *from;
  r.last = std::min(*to, size - 1);
  return r;
}

}  // namespace box::dev
