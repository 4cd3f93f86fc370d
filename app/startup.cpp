// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QSize>
#include <QTimer>

#include "app/box_context.h"
#include "app/single_instance.h"
#include "base/crash_log.h"
#include "base/program_dir.h"
#include "base/run_log.h"
#include "browser/bridge.h"
#include "browser/engine_setup.h"
#include "browser/popups.h"
#include "browser/window_registry.h"
#include "comforts/boss_key.h"
#include "comforts/comforts.h"
#include "comforts/tray.h"
#include "commands/account_calls.h"
#include "commands/dispatcher.h"
#include "commands/open_windows.h"
#include "commands/restore_games.h"
#include "platform/data_protection.h"
#include "platform/message_box.h"
#include "profile/account_profile.h"
#include "state/data_folder.h"
#include "state/site_config.h"

namespace box {

std::optional<std::string> DumpConfigPath(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--dump-config") continue;
    return std::string(i + 1 < argc ? argv[i + 1] : "config.dump.txt");
  }
  return std::nullopt;
}

bool HasTypeSwitch(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--type=")) return true;
  }
  return false;
}

void WriteStartLines() {
  LogLine(std::string(46, '='));
  LogLine("[box] start  site=" + g_site.site + "  api=" + g_site.api_base);
  LogLine("[box] cef=" + std::string(kCefVersion));
}

bool CheckSiteConfig() {
  if (!g_site.api_base.empty()) return true;
  LogLine("[box] FATAL: 内嵌代理配置为空");
  platform::ShowErrorBox(
      "代理配置缺失，请确认 agents/<代理>.json 已编译进程序。", kBoxCaption);
  return false;
}

namespace {

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Without a display the engine cannot start (the application object would
// abort the process); the offscreen platforms need none.
bool DisplayReachable() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa && (std::string_view(qpa).starts_with("offscreen") ||
              std::string_view(qpa).starts_with("minimal")))
    return true;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

int EngineFailed() {
  LogLine("[box] FATAL: CefInitialize failed");
  platform::ShowErrorBox("浏览器内核初始化失败，请重启程序。", kBoxCaption);
  return kExitEngineFailed;
}

}  // namespace

namespace {

// A key file the box refuses means nothing can be read or saved: say so
// once, with what to do, without holding up the start.
void ReportKeyFileProblem() {
  const std::string why = platform::KeyFileProblem();
  if (why.empty()) return;
  const std::string path = platform::UserKeyPath().string();
  LogLine("[box] key file " + path + " refused: " + why);
  platform::ShowNotice("密钥文件 " + path + " 无法使用（" + why +
                           "），设置和小号现在无法读取和保存。\n"
                           "请在终端执行 chmod 600 \"" +
                           path +
                           "\" 后重启盒子；若该文件不属于您，请将其删除后重启"
                           "（已保存的设置和小号将随之丢失）。",
                       kBoxCaption);
}

// Stored alts or preferences that could not be read were moved aside
// rather than saved over: say once where they are and how to get them back.
void ReportSetAsideFiles() {
  const std::vector<SetAsideFile> files = TakeSetAsideFiles();
  if (files.empty()) return;
  std::string text;
  for (const SetAsideFile& file : files) {
    text += file.name == "alts.dat" ? "已保存的小号无法读取"
                                    : "已保存的设置无法读取";
    text += "，原文件已保留在 " + file.kept.string() + "。\n";
  }
  text += "若您更换过或删除了密钥文件 " + platform::UserKeyPath().string() +
          "，放回原来的密钥文件，再把上面的文件改回原名（去掉 .unreadable- "
          "及其后的部分），重启盒子即可找回。";
  platform::ShowNotice(text, kBoxCaption);
}

// The window a later start brings forward: the lobby, else the sign-in;
// windows the boss key hid come back first.
std::string BringFrontWindowForward() {
  BossKey::Get().ShowAll();
  WindowRegistry& registry = WindowRegistry::Get();
  for (const char* key : {"lobby", "login"}) {
    if (FrameWindow* window = registry.FindByKey(key)) {
      registry.BringToFront(window);
      return key;
    }
  }
  return {};
}

// The box's icon for every window and the tray, from the PNG sizes the
// build draws into the program folder (a PNG needs no image plugin). A
// missing icon leaves the desktop's generic one and a run-log line.
void SetBoxIcon() {
  const std::filesystem::path folder = ProgramDir() / "icons" / "hicolor";
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string side = std::to_string(size);
    const std::filesystem::path png =
        folder / (side + "x" + side) / "apps" / "vemobox.png";
    if (std::filesystem::exists(png))
      icon.addFile(QString::fromStdString(png.string()), QSize(size, size));
  }
  if (icon.pixmap(QSize(32, 32)).isNull()) {
    LogLine("[box] icon not loaded from " + folder.string());
    return;
  }
  QApplication::setWindowIcon(icon);
}

}  // namespace

void InstallHandlers() {
  SetBridgeHandler(RoutePageCall);
  SetTrayOpeners({.lobby = [] { OpenLobby(0); }, .login = OpenLogin});
}

void StartupHook() {
  ReportKeyFileProblem();
  ReportSetAsideFiles();
  WatchOpenGames();
  StartupProbe();
}

std::string FindFlashOrStop() {
  std::string path = FindFlashPlugin(ProgramDir()).string();
  if (path.empty()) {
    platform::ShowErrorBox(
        "缺少 Flash 插件（pepflashplayer32*.dll），程序无法启动。",
        kBoxCaption);
  }
  return path;
}

int RunEngine(int argc, char** argv, const std::string& flash_path) {
  if (!DisplayReachable()) return EngineFailed();
  PrepareEngine();
  const EngineArgs args =
      MakeEngineArgs(argc, argv,
                     EngineSwitches(flash_path, g_site.flash_version,
                                    ProgramDir() / "cef.log"));
  static int engine_argc = 0;
  engine_argc = args.argc;
  QApplication::setApplicationName(QStringLiteral("DiRarFrame"));
  auto app = std::make_unique<QApplication>(engine_argc, args.argv);
  if (!QGuiApplication::primaryScreen()) {
    app.reset();
    return EngineFailed();
  }
  // Owns the application and, when this function returns, ends the run's
  // state in order.
  BoxContext context(std::move(app));
  QApplication::setQuitOnLastWindowClosed(false);  // the registry decides
  ChooseCompositing();
  SetBoxIcon();
  AccountProfile(0);  // the main account's profile exists before any page
  ListenForLaterStarts(BringFrontWindowForward);
  InstallHandlers();
  InstallComforts();
  LogLine("[box] CefInitialize OK");

  QTimer::singleShot(0, context.app(), [] { StartupHook(); });
  QApplication::exec();
  NoteNormalQuit();
  return kExitOk;
}

}  // namespace box
