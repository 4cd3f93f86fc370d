// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/run_log.h"
#include "state/site_config.h"
#include "tests/support/temp_dir.h"

namespace box {
namespace {

using test::ReadAll;
using test::TempDir;

std::vector<const char*> Argv(const std::vector<const char*>& args) {
  std::vector<const char*> argv{"di_rar"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TEST(Startup, DumpConfigSwitchIsTheWholeArgument) {
  const struct {
    std::vector<const char*> args;
    std::optional<std::string> path;
  } cases[] = {
      {{}, std::nullopt},
      {{"--dump-config"}, "config.dump.txt"},
      {{"--dump-config", "out.txt"}, "out.txt"},
      {{"--type=renderer", "--dump-config", "a", "b"}, "a"},
      {{"--dump-config", "--dump-config"}, "--dump-config"},
      {{"--dump-config", ""}, ""},
      {{"--dump-configx", "out.txt"}, std::nullopt},
      {{"--dump-config=out.txt"}, std::nullopt},
      {{"--DUMP-CONFIG", "out.txt"}, std::nullopt},
      {{"x--dump-config", "out.txt"}, std::nullopt},
      {{"--dump-configx", "a.txt", "--dump-config", "b.txt"}, "b.txt"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = Argv(c.args);
    EXPECT_EQ(DumpConfigPath(static_cast<int>(argv.size()), argv.data()),
              c.path)
        << testing::PrintToString(c.args);
  }
  // argv[0] is the program, never the switch.
  const char* program_only[] = {"--dump-config", "out.txt"};
  EXPECT_EQ(DumpConfigPath(1, program_only), std::nullopt);
}

TEST(Startup, TypeSwitchNeedsTheEqualsSign) {
  const struct {
    std::vector<const char*> args;
    bool helper;
  } cases[] = {
      {{}, false},
      {{"--type=renderer"}, true},
      {{"--type="}, true},
      {{"--lang=zh-CN", "--type=gpu-process"}, true},
      {{"--type", "renderer"}, false},
      {{"--typex=renderer"}, false},
      {{"--TYPE=renderer"}, false},
      {{"x--type=renderer"}, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = Argv(c.args);
    EXPECT_EQ(HasTypeSwitch(static_cast<int>(argv.size()), argv.data()),
              c.helper)
        << testing::PrintToString(c.args);
  }
  const char* program_only[] = {"--type=renderer"};
  EXPECT_FALSE(HasTypeSwitch(1, program_only));
}

class StartLogTest : public testing::Test {
 protected:
  StartLogTest() { OpenRunLog(dir_ / "box.log"); }
  ~StartLogTest() override { g_site = saved_; }

  std::string Log() const { return ReadAll(dir_ / "box.log"); }

  TempDir dir_;
  SiteConfig saved_ = g_site;
  // No dialog from a test, whatever display the machine has.
  test::ScopedEnv qpa_{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(StartLogTest, StartLinesShowSiteAndApiBase) {
  g_site.site = "开发站";
  g_site.api_base = "http://127.0.0.1:18765";
  WriteStartLines();
  EXPECT_EQ(Log(),
            "==============================================\r\n"
            "[box] start  site=开发站  api=http://127.0.0.1:18765\r\n"
            "[box] cef=3.3325.1749.ga42963a\r\n");
  EXPECT_TRUE(CheckSiteConfig());
  EXPECT_EQ(Log().find("FATAL"), std::string::npos);
}

TEST_F(StartLogTest, EmptyApiBaseStopsWithTheFatalLineAndMessage) {
  g_site.site = "某站";
  g_site.api_base = "";
  WriteStartLines();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CheckSiteConfig());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Log(),
            "==============================================\r\n"
            "[box] start  site=某站  api=\r\n"
            "[box] cef=3.3325.1749.ga42963a\r\n"
            "[box] FATAL: 内嵌代理配置为空\r\n");
  EXPECT_EQ(err, "代理配置缺失，请确认 agents/<代理>.json 已编译进程序。\n");
}

}  // namespace
}  // namespace box
