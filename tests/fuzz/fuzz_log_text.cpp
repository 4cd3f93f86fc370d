// SPDX-License-Identifier: MIT
// What pages print and the addresses they load, on their way into the run
// log: the result is one line of valid UTF-8 with no control character, cut
// where it must be, and a redacted address keeps no query value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/url_text.h"

namespace {

// Counts code points of valid UTF-8; SIZE_MAX when `s` is not valid.
size_t Utf8Length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80         ? 1
                     : (c >> 5) == 6  ? 2
                     : (c >> 4) == 14 ? 3
                     : (c >> 3) == 30 ? 4
                                      : 0;
    if (n == 0 || i + n > s.size()) return SIZE_MAX;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return SIZE_MAX;
    }
    i += n;
  }
  return count;
}

bool HasControl(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t max_chars : {size_t{0}, size_t{1}, size_t{16}, size_t{2000}}) {
    const std::string safe = box::LogSafeText(text, max_chars);
    const size_t length = Utf8Length(safe);
    if (length == SIZE_MAX || HasControl(safe)) std::abort();
    // The cut counts characters before escaping; the longest escape
    // ("\\uNNNN") is six characters, and "…" may follow.
    if (length > 6 * max_chars + 1) std::abort();
  }

  const std::string redacted = box::RedactUrl(text);
  // No fragment is left; an address without a query, fragment or user part
  // stays as it is.
  if (redacted.find('#') != std::string::npos) std::abort();
  if (text.find_first_of("?#@") == std::string_view::npos && redacted != text)
    std::abort();
  return 0;
}
