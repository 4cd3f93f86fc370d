// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16. Stateless and safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace box {

// Invalid UTF-8 sequences and unpaired surrogates become U+FFFD; nothing is
// rejected.
std::u16string Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(std::u16string_view wide);

}  // namespace box
