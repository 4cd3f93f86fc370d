// SPDX-License-Identifier: MIT
#include "browser/engine_setup.h"

#include <cctype>
#include <deque>

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRegularExpression>

#include "platform/user_identity.h"
#include "profile/flash_player.h"

namespace box {
namespace {

// 18 is the length of "pepflashplayer" plus ".dll", so "pepflashplayer.dll" itself matches.
bool MatchesPluginName(const std::string& name) {
  // The platform's file search compared names without regard to case.
  std::string lower;
  for (char c : name)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.size() >= 18 && lower.starts_with("pepflashplayer") &&
         lower.ends_with(".dll");
}

}  // namespace

std::filesystem::path FindFlashPlugin(const std::filesystem::path& folder) {
  std::error_code ec;
  // An error opening or advancing the listing ends the loop quietly and falls through to the
  // bundled player; the first match in listing order wins.
  for (std::filesystem::directory_iterator it(folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (MatchesPluginName(it->path().filename().string()))
      return folder / it->path().filename();
  }
  const auto bundled = folder / "flash";
  // With the error code given, a failure counts as "not a file" instead of throwing.
  if (std::filesystem::is_regular_file(bundled / "ruffle.js", ec))
    return bundled;
  return {};
}

std::vector<std::string> EngineSwitches(const std::string& flash_path,
                                        const std::string& flash_version,
                                        const std::filesystem::path& log_file) {
  // The Flash path is passed as given, whether a plug-in file, the bundled folder or empty.
  std::vector<std::string> s = {
      "--ppapi-flash-path=" + flash_path,
      "--ppapi-flash-version=" + flash_version,
      "--allow-outdated-plugins",
      "--allow-file-access-from-files",
      "--ignore-gpu-blacklist",
      "--enable-gpu-rasterization",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--disable-background-timer-throttling",
      // Engine settings: language, warnings to the engine log, nothing
      // fetched in the background, game sound without a click first.
      "--lang=zh-CN",
      "--enable-logging",
      "--log-file=" + log_file.string(),
      "--log-level=1",
      "--disable-background-networking",
      "--autoplay-policy=no-user-gesture-required",
  };
  // The engine's sandbox cannot run with superuser rights.
  if (platform::RunningAsSuperuser()) s.push_back("--no-sandbox");
  return s;
}

void PrepareEngine() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  RegisterFlashScheme();
}

EngineArgs MakeEngineArgs(int argc, char** argv,
                          const std::vector<std::string>& switches) {
  // A deque keeps each string's address when more are appended, and the statics outlive the
  // application object; each call clears them, so the argv from an earlier call no longer holds.
  static std::deque<std::string> storage;  // stable addresses
  static std::vector<char*> pointers;
  storage.clear();
  pointers.clear();
  for (int i = 0; i < argc; ++i) storage.emplace_back(argv[i]);
  // The engine reads only the arguments after this marker.
  storage.emplace_back("--webEngineArgs");
  for (const std::string& s : switches) storage.push_back(s);
  for (std::string& s : storage) pointers.push_back(s.data());
  // argv ends with a null pointer, which argc does not count.
  pointers.push_back(nullptr);
  return {static_cast<int>(storage.size()), pointers.data()};
}

namespace {

// The renderer string of the display's OpenGL; empty when no context can be
// made.
QString OpenGlRenderer() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  // Any failure gives an empty string, which ChooseCompositing leaves at the default.
  if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
    return {};
  const auto* text = reinterpret_cast<const char*>(
      context.functions()->glGetString(GL_RENDERER));
  QString renderer = text ? QString::fromLatin1(text) : QString();
  // The surface and context are destroyed on return; only the copied text is kept.
  context.doneCurrent();
  return renderer;
}

}  // namespace

void ChooseCompositing() {
  // Matched anywhere in the renderer string and regardless of case, so a renderer reported as
  // "llvmpipe (…)" counts as software.
  static const QRegularExpression kSoftware(
      QStringLiteral("llvmpipe|softpipe|swrast|software|swiftshader"),
      QRegularExpression::CaseInsensitiveOption);
  // An empty renderer matches nothing, so the graphics API stays as it was.
  if (OpenGlRenderer().contains(kSoftware))
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

std::string EngineVersionText() {
  // The parentheses are full-width characters, matching the text shown to the player.
  return std::string("Chromium ") + qWebEngineChromiumVersion() +
         "（Qt WebEngine " + qWebEngineVersion() + "）";
}

}  // namespace box
