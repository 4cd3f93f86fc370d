// SPDX-License-Identifier: MIT
#include "base/text.h"
#include "base/base64.h"
#include "base/json_text.h"
#include "base/run_log.h"
#include "base/url_text.h"
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/temp_dir.h"

namespace box {
namespace {

using test::ReadAll;

TEST(JsonEscapeTest, EscapesControlQuotesAndLineSeparatorsForScript) {
  struct Case {
    std::string in;
    bool keep;
    std::string out;
  } cases[] = {
      {"", true, ""},
      {"a\tb", true, "a\\tb"},
      {std::string("\x01", 1), true, "\\u0001"},
      {"\x1f", true, "\\u001f"},
      {"\b\f\n\r\"\\", true, "\\b\\f\\n\\r\\\"\\\\"},
      {"a/b\x7f", true, "a/b\x7f"},
      {"\xE2\x80\xA8", false, "\\u2028"},
      {"\xE2\x80\xA9", false, "\\u2029"},
      {"\xE2\x80\xA8", true, "\xE2\x80\xA8"},
      {"x\xE2\x80", false, "x\xE2\x80"},  // cut short at the end
      {"\xE2\x80\xAA", false, "\xE2\x80\xAA"},
      {"\xff\xfe", true, "\xff\xfe"},  // invalid UTF-8 passes through
  };
  for (const auto& c : cases)
    EXPECT_EQ(JsonEscape(c.in, c.keep), c.out) << c.in;
  EXPECT_EQ(JsonQuote(""), "\"\"");
  EXPECT_EQ(JsonQuoteForScript("a\xE2\x80\xA8"), "\"a\\u2028\"");
}

TEST(JsonTextTest, WritesWhatJsonQuoteWrites) {
  struct Case {
    std::string in;
    std::string text;         // JsonText
    std::string text_script;  // JsonTextForScript
  } cases[] = {
      {"", "\"\"", "\"\""},
      {"a\t\x01\x1f\b\f\n\r\"\\/\x7f", "", ""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\"",
       "\"\\u2028\\u2029\""},
      {"主号", "\"主号\"", "\"主号\""},
      // Bytes that are not UTF-8 cannot stand in a JSON text.
      {"a\xff", "\"a\xEF\xBF\xBD\"", "\"a\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    const std::string text = c.text.empty() ? JsonQuote(c.in) : c.text;
    const std::string script =
        c.text_script.empty() ? JsonQuoteForScript(c.in) : c.text_script;
    EXPECT_EQ(JsonText(c.in), text) << c.in;
    EXPECT_EQ(JsonTextForScript(c.in), script) << c.in;
  }
  // Members keep the order they were set in, without spaces.
  EXPECT_EQ(JsonText(JsonValue{{"z", 1}, {"a", "\xE2\x80\xA8"}, {"m", true}}),
            "{\"z\":1,\"a\":\"\xE2\x80\xA8\",\"m\":true}");
  EXPECT_EQ(
      JsonTextForScript(JsonValue{{"k\xE2\x80\xA9", {1, "\xE2\x80\xA8"}}}),
      "{\"k\\u2029\":[1,\"\\u2028\"]}");
}

TEST(JsonFigureTest, SixSignificantDigitsWholeOnesAsIntegers) {
  struct Case {
    double value;
    int digits;
    std::string text;
  } cases[] = {
      {12.5, 6, "12.5"},
      {100, 6, "100"},
      {1234567, 6, "1234570"},
      {1234567.5, 6, "1234570"},
      {0, 6, "0"},
      {-0.0, 6, "0"},
      {-3.25, 6, "-3.25"},
      {0.1 + 0.2, 6, "0.3"},
      {123456, 6, "123456"},
      {0.000012345, 6, "1.2345e-05"},
      {1e300, 6, "1e+300"},
      {std::numeric_limits<double>::infinity(), 6, "0"},
      {-std::numeric_limits<double>::infinity(), 6, "0"},
      {std::nan(""), 6, "0"},
      {1.23456, 4, "1.235"},
      {2, 4, "2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JsonText(JsonFigure(c.value, c.digits)), c.text) << c.value;
}

TEST(JsonReadersTest, FollowTheMemberTable) {
  const std::string doc =
      R"({"s":"x","e":"","n":5,"f":2.9,"neg":-2.9,"num":"12abc","abc":"abc",)"
      R"("t":"true","T":"TRUE","one":"1","z":0.0,"b":true,"nul":null,)"
      R"("arr":[],"obj":{}})";
  EXPECT_EQ(JsonGetString(doc, "s", "d"), "x");
  EXPECT_EQ(JsonGetString(doc, "e", "d"), "d");
  EXPECT_EQ(JsonGetString(doc, "n", "d"), "d");
  EXPECT_EQ(JsonGetString(doc, "missing", "d"), "d");
  EXPECT_EQ(JsonGetString(doc, "S", "d"), "d");  // keys are case-sensitive
  EXPECT_EQ(JsonGetString(doc, "obj", "d"), "d");

  EXPECT_EQ(JsonGetInt(doc, "num", 7), 12);
  EXPECT_EQ(JsonGetInt(doc, "abc", 7), 0);
  EXPECT_EQ(JsonGetInt(doc, "f", 7), 2);
  EXPECT_EQ(JsonGetInt(doc, "neg", 7), -2);
  EXPECT_EQ(JsonGetInt(doc, "nul", 7), 7);
  EXPECT_EQ(JsonGetInt(doc, "e", 7), 7);
  EXPECT_EQ(JsonGetInt(doc, "arr", 7), 7);
  EXPECT_DOUBLE_EQ(JsonGetNumber(doc, "f", 0), 2.9);

  EXPECT_TRUE(JsonGetBool(doc, "t", false));
  EXPECT_FALSE(JsonGetBool(doc, "T", true));
  EXPECT_TRUE(JsonGetBool(doc, "one", false));
  EXPECT_FALSE(JsonGetBool(doc, "e", true));
  EXPECT_FALSE(JsonGetBool(doc, "z", true));
  EXPECT_TRUE(JsonGetBool(doc, "n", false));
  EXPECT_TRUE(JsonGetBool(doc, "b", false));
  EXPECT_TRUE(JsonGetBool(doc, "arr", true));  // default
  EXPECT_FALSE(JsonGetBool(doc, "nul", false));
}

TEST(JsonReadersTest, NonObjectsAndLenientSyntaxGiveDefaults) {
  const char* bad[] = {
      "",
      "[1,2]",
      "\"s\"",
      "5",
      "null",
      "{",
      "{\"a\":1,}",
      "{\"a\":2.}",
      "{\"a\":.5}",
      "{/*c*/\"a\":1}",
      "{'a':1}",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\\x\"}",
      "{\"a\":1} x",
      "{\"a\":01}",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(ParseJsonObject(text).has_value()) << text;
    EXPECT_EQ(JsonGetInt(text, "a", 42), 42) << text;
  }
  EXPECT_TRUE(ParseJsonObject(" {\"a\":1} ").has_value());
}

TEST(JsonReadersTest, HugeNumbersDoNotOverflowTheIntReader) {
  EXPECT_EQ(JsonGetInt(R"({"a":1e300})", "a", 0),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(JsonGetInt(R"({"a":-1e300})", "a", 0),
            std::numeric_limits<int32_t>::min());
}

// `levels` levels of nesting: objects and arrays in turn, the innermost
// holding {"a":1} when it is an object.
std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += i % 2 == 0 ? "{\"a\":" : "[";
  text += "1";
  for (int i = levels - 1; i >= 0; --i) text += i % 2 == 0 ? "}" : "]";
  return text;
}

TEST(JsonReadersTest, NestingPastTheLimitIsRefusedLikeMalformedText) {
  test::TempDir dir;
  OpenRunLog(dir / "box.log");
  const struct {
    std::string text;
    int depth;
    bool parsed;
  } cases[] = {
      {"{}", 1, true},
      {Nested(kMaxJsonDepth), kMaxJsonDepth, true},
      {Nested(kMaxJsonDepth + 1), kMaxJsonDepth + 1, false},
      {"{\"a\":\"[[[[{{{{\"}", 1, true},         // inside a string
      {"{\"a\":\"\\\"[[\",\"b\":[]}", 2, true},  // after an escaped quote
      {"{\"a\":\"\\\\\",\"b\":[[]]}", 3, true},  // after an escaped backslash
      {"{\"a\":[]}]]]]{\"b\":[]}", 2, false},    // closers never go below 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonNestingDepth(c.text, 1000), c.depth) << c.text;
    EXPECT_EQ(ParseJsonObject(c.text).has_value(), c.parsed) << c.text;
  }
  EXPECT_EQ(ReadAll(dir / "box.log"),
            "[box] JSON refused: nested deeper than 64 levels\r\n");

  // 100,000 levels: refused without a stack overflow, counted only as far
  // as the limit.
  const std::string deep = Nested(100000);
  EXPECT_EQ(JsonNestingDepth(deep), kMaxJsonDepth + 1);
  EXPECT_FALSE(ParseJsonObject(deep).has_value());
  EXPECT_EQ(JsonGetInt(deep, "a", 42), 42);
}

TEST(EncodingTest, UrlEncodeSafeFileNameAndIntToString) {
  EXPECT_EQ(UrlEncode("a b+c"), "a%20b%2Bc");
  EXPECT_EQ(UrlEncode("\xE4\xB8\xAD"), "%E4%B8%AD");
  EXPECT_EQ(UrlEncode("A-z_0.~&="), "A-z_0.~%26%3D");
  EXPECT_EQ(SafeFileName("ab c/1"), "ab_c_1");
  EXPECT_EQ(SafeFileName("\xE4\xB8\xAD\xE6\x96\x87"), "______");
  EXPECT_EQ(IntToString(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(IntToString(0), "0");
}

TEST(EncodingTest, ScanIntReadsOneNumberAsSscanfDoes) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
    const char* rest;  // what is left after it
  } cases[] = {{"36", 36, ""},
               {"  -12px", -12, "px"},
               {"+7x9", 7, "x9"},
               {"\t\n 5", 5, ""},
               {"99999999999", 2147483647, ""},
               {"-99999999999", -2147483647 - 1, ""},
               {"0x10", 0, "x10"},
               {"abc", std::nullopt, "abc"},
               {"", std::nullopt, ""},
               {"- 5", std::nullopt, "- 5"},
               {"+", std::nullopt, "+"}};
  for (const Case& c : cases) {
    std::string_view text(c.text);
    EXPECT_EQ(ScanInt(text), c.value) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(EncodingTest, Base64RoundTripsAndSkipsNoise) {
  struct Case {
    std::string raw, encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.raw), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), c.raw);
  }
  EXPECT_EQ(Base64Decode("Zm\n9v\r\n YmFy"), "foobar");
  EXPECT_EQ(Base64Decode("Z"), "");  // leftover bits are dropped
}

TEST(Utf16Test, ConvertsAndReplacesInvalidSequences) {
  EXPECT_EQ(Utf8ToWide(""), u"");
  EXPECT_EQ(Utf8ToWide("a\xE4\xB8\xAD"), u"a\u4E2D");
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf8ToWide("\xff"), u"\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xE4\xB8"), u"\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(WideToUtf8(u"a\u4E2D\U0001F600"), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
// Console messages and addresses come from pages and servers: whatever
// they hold, one log line stays one line, bounded, without query values.
TEST(LogTextTest, EscapesControlsAndCutsLongText) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"plain 中文", 2000, "plain 中文"},
      {"a\r\n[upd] forged", 2000, "a\\r\\n[upd] forged"},
      {"tab\there\x01\x1f\x7f", 2000, "tab\\there\\x01\\x1f\\x7f"},
      {std::string("nul\0x", 5), 2000, "nul\\x00x"},
      {"c1 \xC2\x85 ls \xE2\x80\xA8 ps \xE2\x80\xA9", 2000,
       "c1 \\u0085 ls \\u2028 ps \\u2029"},
      {"bad \xFF utf8", 2000, "bad \xEF\xBF\xBD utf8"},
      {"abcdef", 3, "abc\xE2\x80\xA6"},
      {"abc", 3, "abc"},
      {"中文字", 2, "中文\xE2\x80\xA6"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80\xE2\x80\xA6"},
      {"\n\n\n\n", 2, "\\n\\n\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogSafeText(c.in, c.max), c.out) << c.in;
  }
  const std::string huge(1 << 20, 'x');
  EXPECT_EQ(LogSafeText(huge, 2000), std::string(2000, 'x') + "\xE2\x80\xA6");
}

TEST(LogTextTest, LoggedAddressesLoseSecrets) {
  struct Case {
    std::string in, out;
  } cases[] = {
      // Query values.
      {"http://h/gameto/3?ticket=abc", "http://h/gameto/3?ticket=*"},
      {"http://h/p?a=1&b=&c=x=y", "http://h/p?a=*&b=*&c=*"},
      {"http://h/p?flag&t=9", "http://h/p?flag&t=*"},
      {"http://h/p?", "http://h/p?"},
      {"http://h/p", "http://h/p"},
      // Fragments, whatever they hold.
      {"http://h/cb#access_token=tok&state=s", "http://h/cb"},
      {"http://h/p?a=1#frag=keep", "http://h/p?a=*"},
      {"http://h/p#x?y=1", "http://h/p"},
      {"http://h/#", "http://h/"},
      {"file:///ui/lobby.html#alt=3", "file:///ui/lobby.html"},
      {"file:///ui/altadd.html#u=alice&id=2", "file:///ui/altadd.html"},
      // The user part of the authority.
      {"http://alice:password@host/p", "http://host/p"},
      {"https://alice@host:8080/p?q=1", "https://host:8080/p?q=*"},
      {"http://a@b:c@host/", "http://host/"},
      {"http://alice:pw@host", "http://host"},
      {"http://alice:pw@host?x=1", "http://host?x=*"},
      {"HTTP://alice:pw@host/", "HTTP://host/"},
      {"http:\\\\alice:pw@host\\p", "http:\\\\host\\p"},
      {"http:alice:pw@host/", "http:host/"},
      {"ws://tok@h/s", "ws://h/s"},
      {"ftp://u:p@h/f", "ftp://h/f"},
      // An "@" outside the authority is the path's or the query's.
      {"http://host/p@q", "http://host/p@q"},
      {"http://host/p?u=a@b", "http://host/p?u=*"},
      {"http://host#a@b", "http://host"},
      // Not an address with an authority.
      {"mailto:alice@example.com", "mailto:alice@example.com"},
      {"data:text/html,a@b", "data:text/html,a@b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactUrl(c.in), c.out) << c.in;
}

}  // namespace box
