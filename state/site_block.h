// SPDX-License-Identifier: MIT
// The scrambled site block and its key, generated at build time from the
// site file by box_site_tool.
#pragma once

#include <cstddef>

namespace box {

extern const unsigned char kSiteBlock[];
extern const size_t kSiteBlockSize;
extern const unsigned char kSiteKey[16];

}  // namespace box
