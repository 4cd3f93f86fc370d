// SPDX-License-Identifier: MIT
// Base64, standard alphabet. Stateless and safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace box {

// With "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Skips every character outside the alphabet; never fails.
std::string Base64Decode(std::string_view text);

}  // namespace box
