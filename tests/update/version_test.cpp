// SPDX-License-Identifier: MIT
#include "update/version.h"

#include <gtest/gtest.h>

#include "state/site_config.h"

namespace box {
namespace {

TEST(VersionTest, ComparesPartByPartAsScanfReadsThem) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"1.10.0.0", "1.9.9.9", 1},
      {"2", "2.0.0.0", 0},
      {"1.2.3.4", "1.2.3.4", 0},
      {"1.2.10", "1.2.3.4", 1},
      {"1.0.0", "1.0.1", -1},
      {"", "0.0.0.0", 0},
      {"v1.2", "0", 0},   // nothing readable: all parts 0
      {"1.x.3", "1", 0},  // reading stops at the first bad part
      {"1..2", "1", 0},
      {" 1. 2", "1.2", 0},          // %d skips white space
      {"1.2.3.4.5", "1.2.3.4", 0},  // a fifth part is not read
      {"-1", "0", -1},
      {"+3", "3", 0},
      {"99999999999", "2147483647", 0},  // clamped
      {"1.2beta", "1.2", 0},
  };
  for (const Case& c : cases) {
    int got = CompareVersions(c.a, c.b);
    int sign = (got > 0) - (got < 0);
    EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
    int back = CompareVersions(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(VersionTest, NewerThanRunningUsesTheSiteVersion) {
  SiteConfig saved = g_site;
  g_site.version = "1.2.3.4";
  EXPECT_FALSE(NewerThanRunning("1.2.3.4"));
  EXPECT_TRUE(NewerThanRunning("1.2.10"));
  EXPECT_FALSE(NewerThanRunning("1.2.3"));
  EXPECT_FALSE(NewerThanRunning(""));
  g_site = saved;
}

}  // namespace
}  // namespace box
