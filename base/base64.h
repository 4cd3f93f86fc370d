// SPDX-License-Identifier: MIT
// Base64, standard alphabet. Stateless and safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace box {

// With "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
inline std::string Base64Encode(const unsigned char* bytes, size_t size) {
  return Base64Encode(
      std::string_view(reinterpret_cast<const char*>(bytes), size));
}
// Skips every character outside the alphabet; never fails.
std::string Base64Decode(std::string_view text);

}  // namespace box
