// SPDX-License-Identifier: MIT
// The built-in site configuration: which site this executable belongs to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json_text.h"

namespace box {

// Filled once by LoadConfig at start-up, read-only afterwards. Main thread.
struct SiteConfig {
  std::string code;
  std::string site;
  std::string spid;
  std::string api_base;
  std::string site_url;
  std::string logo;
  std::string kf_qq;
  std::string player_group;
  std::string version;
  std::string flash_version;
  std::string cef_version;
  std::string theme;
  // Base64 Ed25519 public key that update installers must be signed with;
  // empty when the site has none. Not given to the pages nor dumped.
  std::string update_key;
};

extern SiteConfig g_site;

// A record holding LoadConfig's defaults: version "1.0.0", flash_version
// "20.0.0.228", cef_version "3.3325", theme "light", the rest empty.
SiteConfig DefaultSiteConfig();

// Resets g_site to the defaults, copies the known keys of the built-in block
// into it, lets the site adjuster (if any) change it, then loads the
// preferences (LoadPrefs).
void LoadConfig();

// A change LoadConfig makes to the site read from the built-in block. Only
// the test builds of the program set one, from an object linked into them
// alone, while static objects are initialised; the shipped program never
// does, so nothing from outside its build changes the site it talks to.
using SiteAdjuster = void (*)(SiteConfig& site);
void SetSiteAdjuster(SiteAdjuster adjuster);

// Copies each known key whose value is a non-empty JSON string into record;
// anything else (absent, empty, other type, text not an object) leaves the
// field as it was. So do an api_base or site_url that the engine would read
// differently (a backslash, a space or control character, a user part) and
// a code or spid of ".", ".." or "update" (any case), which would name a
// folder other than the site's own. flash_version and cef_version are never
// read.
void ParseSiteConfig(SiteConfig& record, std::string_view text);

// Byte i of the result = block[i] ^ key[i % 16].
std::string UnscrambleBlock(const unsigned char* block, size_t size,
                            const unsigned char* key);

// {"site":…,"spid":…,…,"remember_user":…}: g_site and g_prefs for the
// pages; ConfigJson is its text.
JsonValue Config();
std::string ConfigJson();

// Writes nine "key=value\r\n" lines (code … version, raw values) to path
// (UTF-8). A failed write is not reported.
void DumpConfig(std::string_view path);

// The site's api_base without trailing "/", followed by the path: an empty
// path gives the base alone, a path beginning with "/" is appended as it is,
// any other path after one "/".
std::string ApiUrl(const std::string& path);

}  // namespace box
