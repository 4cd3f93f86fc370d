// SPDX-License-Identifier: MIT
// Captcha pictures: random digits drawn large with a built-in bitmap font on
// a light background, moved, slanted and coloured at random, with a pale noise
// line and a few pale dots, encoded as PNG.
#pragma once

#include <string>

namespace box::dev {

inline constexpr int kCaptchaWidth = 120;
inline constexpr int kCaptchaHeight = 40;

// A random text of `digits` decimal digits (libsodium's generator).
std::string RandomCaptchaText(int digits = 4);

// PNG picture (kCaptchaWidth × kCaptchaHeight) showing `text`; only the
// characters 0-9 are drawn, others leave a gap.
std::string RenderCaptchaPng(const std::string& text);

}  // namespace box::dev
