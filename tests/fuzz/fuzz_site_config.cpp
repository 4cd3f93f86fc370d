// SPDX-License-Identifier: MIT
// ParseSiteConfig on arbitrary block texts: never crashes, only known keys
// change, and the page JSON made from the result is always valid JSON.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_text.h"
#include "state/site_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  box::SiteConfig record = box::DefaultSiteConfig();
  box::ParseSiteConfig(record, text);
  if (record.flash_version != "20.0.0.228" || record.cef_version != "3.3325")
    std::abort();
  box::g_site = record;
  if (!box::ParseJsonObject(box::ConfigJson())) std::abort();

  // The same text as a scrambled block under a key taken from the input.
  if (size >= 16) {
    std::string block(text.substr(16));
    for (size_t i = 0; i < block.size(); ++i)
      block[i] ^= static_cast<char>(data[i % 16]);
    std::string clear = box::UnscrambleBlock(
        reinterpret_cast<const unsigned char*>(block.data()), block.size(),
        data);
    if (clear != text.substr(16)) std::abort();
  }
  return 0;
}
