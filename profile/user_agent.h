// SPDX-License-Identifier: MIT
// The one HTTP user agent of the box.
#pragma once

namespace box {

// Sent by every profile's pages, every API request and the update download.
inline constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/65.0.3325.146 Safari/537.36 vemo-app/1.0";

}  // namespace box
