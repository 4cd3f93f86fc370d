// SPDX-License-Identifier: MIT
#include "update/version.h"

#include <limits>

#include "state/site_config.h"

namespace box {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// One "%d" conversion at *pos: optional white space and sign, then digits.
bool ReadInt(std::string_view text, size_t* pos, int32_t* out) {
  // *pos is advanced only on success, so a failed part leaves the position where that part began.
  size_t i = *pos;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t digits = i;
  int64_t value = 0;
  // kLimit is 2147483648, one past the int32 maximum, so that "-2147483648" negates to exactly the
  // int32 minimum.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Accumulation stops once value reaches kLimit. The remaining digits are consumed but ignored,
    // which keeps value far inside int64.
    if (value < kLimit) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  if (value > kLimit) value = kLimit;
  if (negative) value = -value;
  // A positive overflow such as "99999999999" clamps to 2147483647, while "-99999999999" stays at
  // -2147483648.
  if (value > std::numeric_limits<int32_t>::max())
    value = std::numeric_limits<int32_t>::max();
  *out = static_cast<int32_t>(value);
  *pos = i;
  return true;
}

}  // namespace

std::array<int32_t, 4> ParseVersion(std::string_view text) {
  std::array<int32_t, 4> parts{0, 0, 0, 0};
  size_t pos = 0;
  for (size_t n = 0; n < parts.size(); ++n) {
    if (n > 0) {
      if (pos >= text.size() || text[pos] != '.') break;
      ++pos;
    }
    if (!ReadInt(text, &pos, &parts[n])) break;
  }
  return parts;
}

int CompareVersions(std::string_view a, std::string_view b) {
  std::array<int32_t, 4> x = ParseVersion(a);
  std::array<int32_t, 4> y = ParseVersion(b);
  for (size_t n = 0; n < x.size(); ++n) {
    // The parts compare as integers, so "1.2.10" is newer than "1.2.9".
    if (x[n] != y[n]) return x[n] < y[n] ? -1 : 1;
  }
  return 0;
}

bool NewerThanRunning(std::string_view version) {
  return CompareVersions(version, g_site.version) > 0;
}

}  // namespace box
