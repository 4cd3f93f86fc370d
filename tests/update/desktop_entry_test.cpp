// SPDX-License-Identifier: MIT
// setup.exe's place in the applications menu, run in a temporary home: the
// launcher entry and its icons on install, kept by an update, removed by
// /UNINSTALL (started the way the menu's action starts it) with or without
// /PURGE. Site names and folders that would break an entry or a path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tests/update/update_fixture.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::kSilentInstall;
using test::ReadAll;
using test::RunShell;
using test::ScopedEnv;
using test::ShellQuote;
using test::TempDir;
using test::WriteAll;

// Runs a command line; its exit status and what it wrote to standard output.
std::pair<int, std::string> ShellOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, out};
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A desktop entry read by the rules of its format: groups of key=value
// lines, string values unescaped.
using Entry = std::map<std::string, std::map<std::string, std::string>>;

std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char c = value[++i];
    out += c == 's'   ? ' '
           : c == 'n' ? '\n'
           : c == 't' ? '\t'
           : c == 'r' ? '\r'
                      : c;
  }
  return out;
}

Entry ReadEntry(const fs::path& file) {
  Entry entry;
  std::istringstream in(ReadAll(file));
  std::string line, group;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      EXPECT_FALSE(entry.count(group)) << "group twice: " << group;
      entry[group];
      continue;
    }
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    if (eq == std::string::npos) continue;
    EXPECT_FALSE(entry[group].count(line.substr(0, eq)))
        << "key twice: " << line;
    entry[group][line.substr(0, eq)] = Unescape(line.substr(eq + 1));
  }
  return entry;
}

// The arguments of an (unescaped) Exec value: quoted arguments lose their
// quotes and the backslash before ", `, $ and \; %% is a percent sign.
std::vector<std::string> ExecArgs(const std::string& exec) {
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      arg += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      arg += '%';
      ++i;
    } else if (c == ' ' && !quoted) {
      if (any || !arg.empty()) args.push_back(arg);
      arg.clear();
      any = false;
    } else {
      arg += c;
    }
  }
  if (any || !arg.empty()) args.push_back(arg);
  return args;
}

class DesktopEntryTest : public ::testing::Test {
 protected:
  fs::path Program(const std::string& version) {
    const fs::path dir = tmp_ / ("program-" + version);
    WriteAll(dir / "di_rar", "#!/bin/sh\nexit 0\n");
    chmod((dir / "di_rar").c_str(), 0755);
    WriteAll(dir / "ui/lobby.html", "lobby " + version);
    for (const char* size : {"16x16", "48x48", "256x256"}) {
      WriteAll(dir / "icons/hicolor" / size / "apps/vemobox.png",
               std::string("png ") + size);
    }
    WriteAll(dir / "icons/hicolor/scalable/apps/vemobox.svg", "<svg/>");
    return dir;
  }

  int Build(const std::string& version, const std::string& name,
            const std::string& site = "site1",
            const std::string& code = "dev1") {
    return RunShell(
        "sh " + ShellQuote(BOX_MAKE_INSTALLER) + " " +
        ShellQuote(BOX_INSTALLER_STUB) + " " +
        ShellQuote(Program(version).string()) + " " + ShellQuote(site) + " " +
        version + " " + ShellQuote(SetupFile(version).string()) + " " +
        ShellQuote(name) + " " + ShellQuote(code) + " >/dev/null 2>&1");
  }
  fs::path SetupFile(const std::string& version) const {
    return tmp_ / ("setup-" + version + ".exe");
  }

  int Run(const fs::path& program, const std::string& args) {
    return RunShell(ShellQuote(program.string()) + " " + args +
                    " >/dev/null 2>&1");
  }

  fs::path Data() const { return tmp_ / "home/data"; }
  fs::path Launcher() const {
    return Data() / "applications/vemobox-site1.desktop";
  }
  fs::path Autostart(const std::string& code) const {
    return tmp_ / "home/config/autostart" / ("VemoBox_" + code + ".desktop");
  }
  fs::path Boxes() const { return Data() / "VEMOBox"; }
  fs::path DefaultDir() const { return Boxes() / "site1/box"; }

  // Runs the menu's uninstall action as a launcher would: its Exec line's
  // arguments, without a shell.
  int RunUninstallAction(const std::string& extra = "") {
    return RunUninstallActionOutput(extra + " >/dev/null 2>&1").first;
  }
  // The same; its exit status and what it said.
  std::pair<int, std::string> RunUninstallActionOutput(
      const std::string& extra = "") {
    const Entry entry = ReadEntry(Launcher());
    const auto action = entry.find("Desktop Action uninstall");
    if (action == entry.end()) return {-1, ""};
    std::string command;
    for (const std::string& arg : ExecArgs(action->second.at("Exec")))
      command += ShellQuote(arg) + " ";
    return ShellOutput(command + extra);
  }

  TempDir tmp_;
  ScopedEnv local_{"LOCALAPPDATA", std::nullopt};
  ScopedEnv home_{"HOME", (tmp_ / "home").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (tmp_ / "home/data").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (tmp_ / "home/config").string()};
};

TEST_F(DesktopEntryTest, InstallAddsTheLauncherAndIconsAndAnUpdateKeepsThem) {
  ASSERT_EQ(Build("1.0.0", "开发站"), 0);
  ASSERT_EQ(Run(SetupFile("1.0.0"), kSilentInstall), 0);
  const Entry first = ReadEntry(Launcher());
  const auto& main = first.at("Desktop Entry");
  EXPECT_EQ(main.at("Type"), "Application");
  EXPECT_EQ(main.at("Name"), "开发站");
  EXPECT_THAT(ExecArgs(main.at("Exec")),
              ::testing::ElementsAre((DefaultDir() / "di_rar").string()));
  EXPECT_EQ(main.at("Path"), DefaultDir().string());
  EXPECT_EQ(main.at("Icon"), "vemobox-site1");
  EXPECT_EQ(main.at("Actions"), "uninstall;");
  EXPECT_THAT(ExecArgs(first.at("Desktop Action uninstall").at("Exec")),
              ::testing::ElementsAre((DefaultDir() / "uninstall").string(),
                                     "/UNINSTALL"));
  EXPECT_EQ(first.size(), 2u);
  for (const char* size : {"16x16", "48x48", "256x256"}) {
    EXPECT_EQ(
        ReadAll(Data() / "icons/hicolor" / size / "apps/vemobox-site1.png"),
        std::string("png ") + size);
  }
  EXPECT_EQ(ReadAll(Data() / "icons/hicolor/scalable/apps/vemobox-site1.svg"),
            "<svg/>");
  struct stat st {};
  ASSERT_EQ(stat((DefaultDir() / "uninstall").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // The update rewrites the same entry for the same folder.
  const std::string before = ReadAll(Launcher());
  ASSERT_EQ(Build("1.0.1", "开发站"), 0);
  ASSERT_EQ(Run(SetupFile("1.0.1"), kSilentInstall), 0);
  EXPECT_EQ(ReadAll(DefaultDir() / "ui/lobby.html"), "lobby 1.0.1");
  EXPECT_EQ(ReadAll(Launcher()), before);
  EXPECT_TRUE(
      fs::exists(Data() / "icons/hicolor/48x48/apps/vemobox-site1.png"));
}

TEST_F(DesktopEntryTest, UninstallKeepsThePlayersDataUnlessPurged) {
  for (const bool purge : {false, true}) {
    SCOPED_TRACE(purge ? "purge" : "keep");
    ASSERT_EQ(Build("1.0.0", "开发站"), 0);
    ASSERT_EQ(Run(SetupFile("1.0.0"), kSilentInstall), 0);
    // What the box made while in use, and what belongs to another site.
    WriteAll(DefaultDir() / "profiles/alt1/cookies", "alt");
    WriteAll(Boxes() / "dev1/prefs.dat", "prefs");
    WriteAll(Boxes() / "update/site1/pending.json", "{}");
    WriteAll(Autostart("dev1"), "[Desktop Entry]\n");
    WriteAll(Autostart("other"), "[Desktop Entry]\n");
    WriteAll(Boxes() / "other/prefs.dat", "other prefs");
    WriteAll(Data() / "applications/other.desktop", "[Desktop Entry]\n");

    ASSERT_EQ(RunUninstallAction(purge ? "/PURGE" : ""), 0);
    EXPECT_FALSE(fs::exists(DefaultDir()));
    EXPECT_FALSE(fs::exists(Launcher()));
    EXPECT_FALSE(
        fs::exists(Data() / "icons/hicolor/48x48/apps/vemobox-site1.png"));
    EXPECT_FALSE(
        fs::exists(Data() / "icons/hicolor/scalable/apps/vemobox-site1.svg"));
    EXPECT_FALSE(fs::exists(Autostart("dev1")));
    EXPECT_FALSE(fs::exists(Boxes() / "site1/install.path"));
    EXPECT_EQ(fs::exists(Boxes() / "dev1/prefs.dat"), !purge);
    EXPECT_EQ(fs::exists(Boxes() / "update/site1"), !purge);
    // Other sites and other programs are untouched.
    EXPECT_TRUE(fs::exists(Autostart("other")));
    EXPECT_EQ(ReadAll(Boxes() / "other/prefs.dat"), "other prefs");
    EXPECT_TRUE(fs::exists(Data() / "applications/other.desktop"));
  }
  // Uninstalling what is not there is no error.
  EXPECT_EQ(Run(SetupFile("1.0.0"), "/UNINSTALL /VERYSILENT"), 0);
  EXPECT_EQ(Run(SetupFile("1.0.0"), "/PURGE"), 2);  // only with /UNINSTALL
}

TEST_F(DesktopEntryTest, HostileNamesAndFoldersStayInsideTheirValues) {
  // A name that tries to end its line and add its own action, with every
  // character the format or the shell treats specially.
  const std::string name =
      "Box\\ \"q\" $HOME `id` %f 'x'\n[Desktop Action uninstall]\nExec=rm -rf "
      "/\r\tend";
  const fs::path folder = tmp_ / "games/my \"box\" $HOME `id` %f 'x' \\";
  ASSERT_EQ(Build("1.0.0", name), 0);
  ASSERT_EQ(Run(SetupFile("1.0.0"), std::string(kSilentInstall) + " " +
                                        ShellQuote("/DIR=" + folder.string())),
            0);
  const Entry entry = ReadEntry(Launcher());
  EXPECT_EQ(entry.size(), 2u);
  const auto& main = entry.at("Desktop Entry");
  EXPECT_EQ(main.at("Name"),
            "Box\\ \"q\" $HOME `id` %f 'x' [Desktop Action uninstall] Exec=rm "
            "-rf /  end");
  EXPECT_THAT(ExecArgs(main.at("Exec")),
              ::testing::ElementsAre((folder / "di_rar").string()));
  EXPECT_EQ(main.at("Path"), folder.string());
  EXPECT_THAT(
      ExecArgs(entry.at("Desktop Action uninstall").at("Exec")),
      ::testing::ElementsAre((folder / "uninstall").string(), "/UNINSTALL"));
  ASSERT_EQ(RunUninstallAction(), 0);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(folder.parent_path()));

  // A folder name with a line break gets no menu entry (but installs).
  const fs::path broken = tmp_ / "games/two\nlines";
  ASSERT_EQ(Run(SetupFile("1.0.0"), std::string(kSilentInstall) + " " +
                                        ShellQuote("/DIR=" + broken.string())),
            0);
  EXPECT_TRUE(fs::exists(broken / "di_rar"));
  EXPECT_FALSE(fs::exists(Launcher()));

  // Site and data folder names never name paths of their own.
  for (const auto& [site, code] :
       std::vector<std::pair<std::string, std::string>>{{"..", "dev1"},
                                                        {"site1", ".."},
                                                        {".", "dev1"},
                                                        {"a/b", "dev1"},
                                                        {"site1", "../x"},
                                                        {"update", "dev1"},
                                                        {"site1", "Update"},
                                                        {"site1", ""}}) {
    EXPECT_NE(Build("2.0.0", "x", site, code.empty() ? "a b" : code), 0)
        << site << " " << code;
  }

  // An install record pointing at a folder setup did not make: uninstall
  // leaves that folder alone.
  const fs::path precious = tmp_ / "precious";
  WriteAll(precious / "di_rar", "not ours");
  WriteAll(Boxes() / "site1/install.path", precious.string() + "\n");
  EXPECT_EQ(Run(SetupFile("1.0.0"), "/UNINSTALL /PURGE /VERYSILENT"), 0);
  EXPECT_EQ(ReadAll(precious / "di_rar"), "not ours");
}

TEST_F(DesktopEntryTest, ThePlayersOwnFilesOutliveInstallUpdateAndUninstall) {
  // A folder the player keeps things in, given as the install folder.
  const fs::path games = tmp_ / "home/Games";
  WriteAll(games / "notes.txt", "my notes");
  WriteAll(games / "mygame/save.dat", "level 12");
  ASSERT_EQ(Build("1.0.0", "开发站"), 0);
  ASSERT_EQ(Run(SetupFile("1.0.0"), std::string(kSilentInstall) + " " +
                                        ShellQuote("/DIR=" + games.string())),
            0);
  // The program goes into a folder of its own inside it.
  const fs::path program = games / "site1";
  EXPECT_TRUE(fs::exists(program / "di_rar"));
  EXPECT_FALSE(fs::exists(games / "di_rar"));
  EXPECT_EQ(ReadAll(Boxes() / "site1/install.path"), program.string() + "\n");
  ASSERT_EQ(Build("1.0.1", "开发站"), 0);
  ASSERT_EQ(Run(SetupFile("1.0.1"), kSilentInstall), 0);
  EXPECT_EQ(ReadAll(program / "ui/lobby.html"), "lobby 1.0.1");

  // What the box wrote for itself, and what the player put in its folder.
  WriteAll(program / "profiles/alt1/cookies", "alt");
  WriteAll(program / "box.log", "log");
  WriteAll(program / "screenshots/a.png", "png");
  WriteAll(program / "ui/my-skin.css", "css");
  // A link where the program keeps its cache is removed, not followed.
  fs::create_symlink(games, program / "cache");

  const auto [status, out] = RunUninstallActionOutput();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadAll(games / "notes.txt"), "my notes");
  EXPECT_EQ(ReadAll(games / "mygame/save.dat"), "level 12");
  EXPECT_EQ(ReadAll(program / "screenshots/a.png"), "png");
  EXPECT_EQ(ReadAll(program / "ui/my-skin.css"), "css");
  for (const char* gone :
       {"di_rar", "uninstall", "ui/lobby.html", "icons", "profiles", "box.log",
        "cache", ".installed-by-setup", ".installed-files"}) {
    EXPECT_FALSE(Exists(program / gone)) << gone;
  }
  EXPECT_THAT(out, ::testing::HasSubstr("setup: kept " + program.string() +
                                        " with what setup did not install: "));
  EXPECT_THAT(out, ::testing::HasSubstr("screenshots"));
  EXPECT_FALSE(fs::exists(Launcher()));
  EXPECT_FALSE(fs::exists(Boxes() / "site1/install.path"));
}

TEST_F(DesktopEntryTest, FoldersSetupCannotCallItsOwnAreLeftWhole) {
  ASSERT_EQ(Build("1.0.0", "开发站"), 0);
  // The folder given and its sub-folder for the site both hold other files:
  // setup refuses and changes nothing.
  const fs::path games = tmp_ / "home/Games";
  WriteAll(games / "notes.txt", "my notes");
  WriteAll(games / "site1/readme.txt", "not setup's");
  EXPECT_EQ(Run(SetupFile("1.0.0"), std::string(kSilentInstall) + " " +
                                        ShellQuote("/DIR=" + games.string())),
            1);
  EXPECT_EQ(ReadAll(games / "site1/readme.txt"), "not setup's");
  EXPECT_FALSE(fs::exists(games / "site1/di_rar"));
  EXPECT_FALSE(fs::exists(Boxes() / "site1/install.path"));

  // Another site's program folder is not this site's: this one goes inside.
  const fs::path other = tmp_ / "home/other";
  WriteAll(other / ".installed-by-setup", "site2\n");
  WriteAll(other / "di_rar", "site2's program");
  ASSERT_EQ(Run(SetupFile("1.0.0"), std::string(kSilentInstall) + " " +
                                        ShellQuote("/DIR=" + other.string())),
            0);
  EXPECT_EQ(ReadAll(other / "di_rar"), "site2's program");
  EXPECT_TRUE(fs::exists(other / "site1/di_rar"));

  // A program folder an earlier setup marked without a list of what it
  // installed: the uninstaller cannot tell the player's files from its own
  // and leaves the folder whole.
  const fs::path listed = other / "site1";
  fs::remove(listed / ".installed-files");
  WriteAll(listed / "notes.txt", "moved in by an earlier setup");
  EXPECT_EQ(Run(SetupFile("1.0.0"), "/UNINSTALL"), 0);
  EXPECT_TRUE(fs::exists(listed / "di_rar"));
  EXPECT_EQ(ReadAll(listed / "notes.txt"), "moved in by an earlier setup");
}

TEST(BoxIconTest, TheBuildDrawsTheIconInTheThemesSizes) {
  // The program folder that setup.exe carries: PNG files whose header says
  // the size their folder names, and the scalable logo.
  const fs::path icons = fs::path(BOX_PROGRAM_DIR) / "icons/hicolor";
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::string png = ReadAll(icons / name / "apps/vemobox.png");
    ASSERT_GT(png.size(), 33u) << name;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
    auto u32 = [&](size_t at) {
      return static_cast<unsigned char>(png[at]) << 24 |
             static_cast<unsigned char>(png[at + 1]) << 16 |
             static_cast<unsigned char>(png[at + 2]) << 8 |
             static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(u32(16), size) << name;
    EXPECT_EQ(u32(20), size) << name;
  }
  EXPECT_THAT(ReadAll(icons / "scalable/apps/vemobox.svg"),
              ::testing::HasSubstr("<svg"));
}

}  // namespace
}  // namespace box
