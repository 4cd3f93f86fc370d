// SPDX-License-Identifier: MIT
#include "state/site_config.h"

#include <algorithm>
#include <filesystem>

#include "base/json_text.h"
#include "base/text.h"
#include "platform/files.h"
#include "state/prefs.h"
#include "state/site_block.h"

namespace box {

SiteConfig g_site;

namespace {
// Constant-initialised, so a setter running during static initialisation
// finds it ready.
constinit SiteAdjuster g_adjuster = nullptr;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// True when the engine reads the address as written: no backslash (read as
// a slash, so the host would end early), no space or control character
// (dropped or cut), and no user part ("name@" before the host, which a
// reader takes for the host). The engine reads "http:host" as
// "http://host", so the authority starts after any slashes.
bool PlainAddress(std::string_view url) {
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || u <= 0x20 || u == 0x7f) return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return true;
  for (size_t i = 0; i < colon; ++i) {
    const char c = Lower(url[i]);
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '-' || c == '.'))
      return true;  // no scheme: no authority either
  }
  std::string_view rest = url.substr(colon + 1);
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  return rest.substr(0, rest.find_first_of("/?#")).find('@') ==
         std::string_view::npos;
}

// True when the name can be a site's own folder under VEMOBox: "." and ".."
// climb out, and "update" holds every site's update files.
bool SiteFolderName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = Lower(c);
  return lower != "." && lower != ".." && lower != "update";
}

}  // namespace

void SetSiteAdjuster(SiteAdjuster adjuster) { g_adjuster = adjuster; }

SiteConfig DefaultSiteConfig() {
  SiteConfig c;
  c.version = "1.0.0";
  c.flash_version = "20.0.0.228";
  c.cef_version = "3.3325";
  c.theme = "light";
  return c;
}

void LoadConfig() {
  g_site = DefaultSiteConfig();
  ParseSiteConfig(g_site,
                  UnscrambleBlock(kSiteBlock, kSiteBlockSize, kSiteKey));
  if (g_adjuster) g_adjuster(g_site);
  LoadPrefs();
}

void ParseSiteConfig(SiteConfig& record, std::string_view text) {
  if (text.empty()) return;
  // What a value must be to be taken; one that is not leaves the field.
  enum class Kind { kText, kAddress, kFolderName };
  struct Field {
    const char* key;
    std::string SiteConfig::*member;
    Kind kind = Kind::kText;
  };
  static constexpr Field kFields[] = {
      {"code", &SiteConfig::code, Kind::kFolderName},
      {"site", &SiteConfig::site},
      {"spid", &SiteConfig::spid, Kind::kFolderName},
      {"api_base", &SiteConfig::api_base, Kind::kAddress},
      {"site_url", &SiteConfig::site_url, Kind::kAddress},
      {"logo", &SiteConfig::logo},
      {"kf_qq", &SiteConfig::kf_qq},
      {"player_group", &SiteConfig::player_group},
      {"version", &SiteConfig::version},
      {"theme", &SiteConfig::theme},
      {"update_key", &SiteConfig::update_key},
  };
  for (const Field& f : kFields) {
    std::string value = JsonGetString(text, f.key, "");
    if (value.empty()) continue;
    if (f.kind == Kind::kAddress && !PlainAddress(value)) continue;
    if (f.kind == Kind::kFolderName && !SiteFolderName(value)) continue;
    record.*f.member = std::move(value);
  }
}

std::string UnscrambleBlock(const unsigned char* block, size_t size,
                            const unsigned char* key) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>(block[i] ^ key[i % 16]);
  return out;
}

JsonValue Config() {
  const SiteConfig& c = g_site;
  const Prefs& p = g_prefs;
  return JsonValue{{"site", c.site},
                   {"spid", c.spid},
                   {"theme", c.theme},
                   {"version", c.version},
                   {"api_base", c.api_base},
                   {"site_url", c.site_url},
                   {"logo", c.logo},
                   {"kf_qq", c.kf_qq},
                   {"player_group", c.player_group},
                   {"flash_version", c.flash_version},
                   {"cef_version", c.cef_version},
                   {"autorun", p.autorun},
                   {"close_tray", p.close_tray},
                   {"max_tabs", p.max_tabs},
                   {"report", p.report},
                   {"remember_user", p.remember_user}};
}

std::string ConfigJson() { return JsonText(Config()); }

void DumpConfig(std::string_view path) {
  const SiteConfig& c = g_site;
  std::string text;
  auto line = [&text](const char* label, const std::string& value) {
    text += label;
    text += value;
    text += "\r\n";
  };
  line("code=", c.code);
  line("site=", c.site);
  line("spid=", c.spid);
  line("api_base=", c.api_base);
  line("site_url=", c.site_url);
  line("logo=", c.logo);
  line("kf_qq=", c.kf_qq);
  line("player_group=", c.player_group);
  line("version=", c.version);
  // Paths are UTF-8 bytes on this platform; no conversion is needed.
  WriteFileBytes(std::filesystem::path(std::string(path)), text);
}

std::string ApiUrl(const std::string& path) {
  std::string base = g_site.api_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (path.empty()) return base;
  if (path.front() == '/') return base + path;
  return base + "/" + path;
}

}  // namespace box
