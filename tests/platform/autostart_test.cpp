// SPDX-License-Identifier: MIT
// The start-up entry on real files: where it goes and how its Exec line
// quotes the program path.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "tests/support/temp_dir.h"

namespace box::test {
namespace {

// Each case pairs a program path with its expected Exec value: backslash, double quote, dollar
// sign and backtick get a doubled backslash in front, percent becomes %%, a newline becomes the
// two characters \n, and spaces and non-ASCII text pass through inside the quotes.
TEST(AutostartTest, ExecValueQuotesThePathAsTheFormatAsks) {
  const struct {
    std::string program;
    std::string exec;
  } cases[] = {
      {"/opt/box/di_rar", R"("/opt/box/di_rar")"},
      {"/home/a b/di_rar", R"("/home/a b/di_rar")"},
      {"/x/\"q\"/di_rar", R"("/x/\\"q\\"/di_rar")"},
      {"/x/$HOME/di_rar", R"("/x/\\$HOME/di_rar")"},
      {"/x/`id`/di_rar", R"("/x/\\`id\\`/di_rar")"},
      {"/x/a\\b/di_rar", R"("/x/a\\\\b/di_rar")"},
      {"/x/100%/di_rar", R"("/x/100%%/di_rar")"},
      {"/x/new\nline/di_rar", R"("/x/new\nline/di_rar")"},
      {"/游戏/di_rar", R"("/游戏/di_rar")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::DesktopExecValue(c.program), c.exec) << c.program;
}

TEST(AutostartTest, EntryGoesToTheConfigHomeOrHome) {
  TempDir dir;
  {
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
    ScopedEnv home("HOME", (dir / "home").string());
    EXPECT_EQ(platform::AutostartEntryPath("VemoBox_dev"),
              dir / "cfg" / "autostart" / "VemoBox_dev.desktop");
    // The expected file below shows the display name written as given and the Exec line in the
    // quoted form.
    ASSERT_TRUE(platform::WriteAutostartEntry("VemoBox_dev", "开发站",
                                              "/opt/b x/di_rar"));
    EXPECT_EQ(ReadAll(dir / "cfg" / "autostart" / "VemoBox_dev.desktop"),
              "[Desktop Entry]\nType=Application\nName=开发站\n"
              "Exec=\"/opt/b x/di_rar\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(platform::DeleteAutostartEntry("VemoBox_dev"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cfg" / "autostart" /
                                         "VemoBox_dev.desktop"));
    // Deleting an entry that is already gone still counts as success.
    EXPECT_TRUE(platform::DeleteAutostartEntry("VemoBox_dev"));  // already gone
  }
  // An empty or relative XDG_CONFIG_HOME is ignored in favour of HOME/.config.
  for (const char* config : {"", "relative/cfg"}) {
    ScopedEnv cfg("XDG_CONFIG_HOME", std::string(config));
    ScopedEnv home("HOME", (dir / "home").string());
    EXPECT_EQ(platform::AutostartEntryPath("n"),
              dir / "home" / ".config" / "autostart" / "n.desktop")
        << config;
  }
  // With neither variable set there is no path at all, so writing the entry must fail.
  ScopedEnv cfg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_TRUE(platform::AutostartEntryPath("n").empty());
  EXPECT_FALSE(platform::WriteAutostartEntry("n", "", "/x"));
}

}  // namespace
}  // namespace box::test
