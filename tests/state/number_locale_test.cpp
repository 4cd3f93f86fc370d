// SPDX-License-Identifier: MIT
// Numbers in stored and received JSON read the same whatever the user's
// locale: a Qt process takes LC_NUMERIC from the environment.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "base/json_text.h"
#include "tests/state/state_env.h"

namespace box {
namespace {

// Switches LC_NUMERIC to a locale with a decimal comma for the scope; false
// from ok() when this machine cannot build one.
class CommaLocale {
 public:
  CommaLocale() : locpath_("LOCPATH", dir_.path().string()) {
    std::string cmd = "localedef -i de_DE -f UTF-8 '" +
                      (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 &&
        !std::filesystem::exists(dir_ / "de_DE.UTF-8"))
      return;
    ok_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
          std::string(std::localeconv()->decimal_point) == ",";
  }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
  bool ok() const { return ok_; }

 private:
  test::TempDir dir_;
  test::ScopedEnv locpath_;
  bool ok_ = false;
};

TEST(NumberLocaleTest, DecimalPointIsAlwaysADot) {
  test::StateEnv env;
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "no de_DE locale can be built here";
  EXPECT_EQ(std::atof("12.5"), 12.0);  // what the locale does to plain atof
  EXPECT_EQ(JsonGetNumber("{\"w\":\"12.5\"}", "w", 0), 12.5);
  EXPECT_EQ(JsonGetNumber("{\"w\":12.5}", "w", 0), 12.5);
  g_main_session.wallet = JsonGetNumber("{\"w\":\"1234567.5\"}", "w", 0);
  EXPECT_NE(AltListJson().find("\"wallet\":1234570}"), std::string::npos);
}

}  // namespace
}  // namespace box
