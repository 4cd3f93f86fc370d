// SPDX-License-Identifier: MIT
#include "state/site_config.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/state/state_env.h"

namespace box {
namespace {

using test::StateEnv;

// The record as the pages and the dump would see it, for compact expectations.
std::string Fields(const SiteConfig& c) {
  // Joins all thirteen fields with "|", so one string shows the whole record. kDefaults below
  // shows that only version, flash_version, cef_version and theme start non-empty.
  return c.code + "|" + c.site + "|" + c.spid + "|" + c.api_base + "|" +
         c.site_url + "|" + c.logo + "|" + c.kf_qq + "|" + c.player_group +
         "|" + c.version + "|" + c.flash_version + "|" + c.cef_version + "|" +
         c.theme + "|" + c.update_key;
}

const std::string kDefaults = "||||||||1.0.0|20.0.0.228|3.3325|light|";

// A field is overwritten only when the text is a strict JSON object and the top-level value for
// that key is a non-empty string. flash_version and cef_version keep their defaults even when the
// text sets them, in both their own case and the full case.
TEST(SiteConfigTest, ParseCopiesOnlyNonEmptyStringsOfKnownKeys) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", kDefaults},
      {"not json", kDefaults},
      {"[{\"code\":\"a\"}]", kDefaults},
      {"{\"code\":\"a\",}", kDefaults},  // strict: no trailing comma
      {"{\"version\":\"\"}", kDefaults},
      {"{\"theme\":\"dark\"}", "||||||||1.0.0|20.0.0.228|3.3325|dark|"},
      {"{\"flash_version\":\"32.0\",\"cef_version\":\"9\"}", kDefaults},
      {"{\"api_base\":5,\"site\":true,\"logo\":null,\"kf_qq\":[\"1\"]}",
       kDefaults},
      {"{\"code\":\"c\",\"site\":\"站\",\"spid\":\"7\",\"api_base\":\"http://"
       "a\","
       "\"site_url\":\"u\",\"logo\":\"l\",\"kf_qq\":\"q\",\"player_group\":"
       "\"g\","
       "\"version\":\"2.1.0\",\"theme\":\"t\",\"update_key\":\"k\"}",
       "c|站|7|http://a|u|l|q|g|2.1.0|20.0.0.228|3.3325|t|k"},
      {"{\"code\":{\"code\":\"inner\"}}", kDefaults},  // top level only
  };
  for (const Case& c : cases) {
    SiteConfig record = DefaultSiteConfig();
    ParseSiteConfig(record, c.text);
    EXPECT_EQ(Fields(record), c.expected) << c.text;
  }
}

// Addresses the engine would read differently, and folder names that are
// not the site's own, are not taken: the field keeps what it had (an empty
// api_base then stops the start).
TEST(SiteConfigTest, ParseRefusesAmbiguousAddressesAndReservedFolderNames) {
  // Refused api_base values: a backslash before @, userinfo with a password, "http:" without
  // slashes followed by @, an embedded tab and a leading space. An @ inside the query or fragment
  // is accepted. For folder names, "update" in any case, "." and ".." are refused. "updates" and
  // "..." are taken, and spid "dev" is taken beside a refused code.
  struct Case {
    std::string text;
    std::string expected;  // code|spid|api_base|site_url
  };
  const std::vector<Case> cases = {
      {R"({"api_base":"http://evil.example\\@127.0.0.1:18765"})", "|||"},
      {R"({"api_base":"http://user:pw@127.0.0.1"})", "|||"},
      {R"({"api_base":"http:user@evil.example"})", "|||"},
      {R"({"api_base":"http://a\tb.example"})", "|||"},
      {R"({"api_base":" http://a.example"})", "|||"},
      {R"({"api_base":"https://a.example/x?to=b@c#d@e"})",
       "||https://a.example/x?to=b@c#d@e|"},
      {R"({"site_url":"http://evil.example\\@127.0.0.1/"})", "|||"},
      {R"({"site_url":"https://me@site.example/"})", "|||"},
      {R"({"site_url":"https://site.example/"})", "|||https://site.example/"},
      {R"({"code":"update","spid":"dev"})", "|dev||"},
      {R"({"code":"Update","spid":"UPDATE"})", "|||"},
      {R"({"code":"..","spid":"."})", "|||"},
      {R"({"code":"updates","spid":"..."})", "updates|...||"},
  };
  for (const Case& c : cases) {
    SiteConfig record = DefaultSiteConfig();
    ParseSiteConfig(record, c.text);
    EXPECT_EQ(record.code + "|" + record.spid + "|" + record.api_base + "|" +
                  record.site_url,
              c.expected)
        << c.text;
  }
}

// An empty string counts as absent, so the earlier api_base stays while site is taken.
TEST(SiteConfigTest, ParseLeavesEarlierValuesWhenTheBlockLacksThem) {
  SiteConfig record = DefaultSiteConfig();
  record.api_base = "http://kept";
  ParseSiteConfig(record, "{\"api_base\":\"\",\"site\":\"s\"}");
  EXPECT_EQ(record.api_base, "http://kept");
  EXPECT_EQ(record.site, "s");
}

// The block is built by XOR with key[i % 16], the same rule UnscrambleBlock must undo.
TEST(SiteConfigTest, UnscrambleUndoesTheXorWithTheSixteenByteKey) {
  // Any length works, also one that is not a multiple of the key size.
  const std::string text =
      "{\"code\":\"x\",\"api_base\":\"http://127.0.0.1:1\",\"theme\":\"dark\"}";
  const unsigned char key[16] = {0x00, 0xff, 0x10, 0x22, 0x5a, 0xa5,
                                 0x01, 0x80, 0x7f, 0x33, 0x44, 0x55,
                                 0x66, 0x77, 0x88, 0x99};
  std::vector<unsigned char> block(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    block[i] = static_cast<unsigned char>(text[i]) ^ key[i % 16];
  // Guards that the text length is not a multiple of 16, so the key index wraps partway through.
  ASSERT_NE(text.size() % 16, 0u);
  EXPECT_EQ(UnscrambleBlock(block.data(), block.size(), key), text);

  SiteConfig record = DefaultSiteConfig();
  ParseSiteConfig(record, UnscrambleBlock(block.data(), block.size(), key));
  EXPECT_EQ(record.api_base, "http://127.0.0.1:1");
  EXPECT_EQ(record.theme, "dark");

  // A wrong key gives bytes that are no JSON object: defaults stay.
  unsigned char other[16] = {};
  // Reset first, so any field that differs after the parse comes only from the wrongly unscrambled
  // bytes.
  record = DefaultSiteConfig();
  ParseSiteConfig(record, UnscrambleBlock(block.data(), block.size(), other));
  EXPECT_EQ(Fields(record), kDefaults);
}

TEST(SiteConfigTest, LoadConfigReadsTheBuiltInBlockThenThePreferences) {
  StateEnv env;
  // Both globals are set to values LoadConfig must overwrite. code comes from the built-in block,
  // and the preferences are reloaded from a missing prefs.dat.
  g_prefs.max_tabs = 9;
  g_site.code = "stale";
  LoadConfig();
  EXPECT_FALSE(g_site.api_base.empty());  // every build's site file has one
  EXPECT_EQ(g_site.flash_version, "20.0.0.228");
  EXPECT_EQ(g_site.cef_version, "3.3325");
  EXPECT_NE(g_site.code, "stale");
  EXPECT_EQ(g_prefs.max_tabs, 3);  // no prefs.dat yet: start values
}

// The site fields come first, then five preference fields, in a fixed order. code, update_key and
// session_id are left out. Quote, backslash and newline are escaped, while non-ASCII bytes pass
// through.
TEST(SiteConfigTest, ConfigJsonHasTheFixedKeysAndEscapesValues) {
  StateEnv env;
  g_site.code = "hidden";
  g_site.site = "a\"b\\c";
  g_site.api_base = "http://h/";
  g_site.update_key = "not shown";
  g_prefs.max_tabs = 9;  // shown as stored
  g_prefs.remember_user = "用户\n";
  g_prefs.session_id = "secret";
  EXPECT_EQ(
      ConfigJson(),
      "{\"site\":\"a\\\"b\\\\c\",\"spid\":\"\",\"theme\":\"light\","
      "\"version\":\"1.0.0\",\"api_base\":\"http://h/\",\"site_url\":\"\","
      "\"logo\":\"\",\"kf_qq\":\"\",\"player_group\":\"\","
      "\"flash_version\":\"20.0.0.228\",\"cef_version\":\"3.3325\","
      "\"autorun\":0,\"close_tray\":1,\"max_tabs\":9,\"report\":1,"
      "\"remember_user\":\"用户\\n\"}");
}

// DumpConfig writes nine key=value lines ending in CRLF, with values unescaped and update_key
// omitted. Because the file ends after the dump, the longer old content shows it is truncated, not
// patched. The path holds a space and non-ASCII characters.
TEST(SiteConfigTest, DumpWritesNineRawLines) {
  StateEnv env;
  g_site = DefaultSiteConfig();
  g_site.code = "c";
  g_site.site = "开发\"站";
  g_site.api_base = "http://x";
  g_site.update_key = "not dumped";
  const std::string path = (env.root() / "目录 dump.txt").string();
  test::WriteAll(path, "old content that is longer than the dump itself....");
  DumpConfig(path);
  EXPECT_EQ(
      test::ReadAll(path),
      "code=c\r\nsite=开发\"站\r\nspid=\r\napi_base=http://x\r\n"
      "site_url=\r\nlogo=\r\nkf_qq=\r\nplayer_group=\r\nversion=1.0.0\r\n");

  // Into a missing folder: nothing is written and nothing fails loudly.
  DumpConfig((env.root() / "missing" / "dump.txt").string());
  // The missing folder is not created for the dump.
  EXPECT_FALSE(std::filesystem::exists(env.root() / "missing"));
}

}  // namespace
}  // namespace box
