// SPDX-License-Identifier: MIT
// The single byte range of an HTTP Range header.
#pragma once

#include <cstdint>
#include <string>

namespace box::dev {

struct ByteRange {
  enum Kind { kNone, kSatisfiable, kUnsatisfiable } kind = kNone;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// One "bytes=" range of a Range header against a body of `size` bytes.
// Several ranges, or a header that does not parse, give kNone (the whole body
// is sent), as HTTP allows.
ByteRange ParseByteRange(const std::string& header, std::uint64_t size);

}  // namespace box::dev
