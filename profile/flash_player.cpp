// SPDX-License-Identifier: MIT
#include "profile/flash_player.h"

#include <algorithm>
#include <filesystem>

#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "base/program_dir.h"

// Resources compiled into a static library are registered by hand, once.
static QString FlashLoaderSource() {
  // On a failed open this returns an empty string, and the static in EnableFlashPlayer keeps that
  // empty source for the rest of the run.
  Q_INIT_RESOURCE(profile);
  QFile file(QStringLiteral(":/profile/flash_loader.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

namespace box {
namespace {

// Compares the extension with its dot and with its case, so "core.WASM" gets
// application/octet-stream and only these lowercase forms are named.
QByteArray MimeType(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".js") return "text/javascript";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".swf") return "application/x-shockwave-flash";
  return "application/octet-stream";
}

// Serves files of ProgramDir/flash and nothing outside it. Main thread.
class FlashSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  // Only GET is served; HEAD, POST and every other method get RequestDenied before any path is
  // looked at.
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestMethod() != "GET") {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    std::error_code ec;
    // weakly_canonical resolves the existing part of the path, symlinks and ".." included, so the
    // prefix test below compares real locations.
    const auto root =
        std::filesystem::weakly_canonical(ProgramDir() / "flash", ec);
    // The URL's host is ignored; a path such as "/ruffle/core.wasm" loses its leading slash
    // through relative_path, so joining gives root/ruffle/core.wasm instead of replacing root.
    const std::string rel = job->requestUrl().path().toStdString();
    const auto file = std::filesystem::weakly_canonical(
        root / std::filesystem::path(rel).relative_path(), ec);
    // The file must lie inside the flash folder ("..", links and all).
    const auto [end, _] =
        std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // The mismatch compares whole components, so root /opt/box/flash with file /opt/box/flashx/a
    // stops at "flashx" and fails, where a plain string prefix test would pass.
    if (ec || end != root.end() ||
        !std::filesystem::is_regular_file(file, ec)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The job is the file's parent, so the QFile is deleted together with the job.
    auto* device = new QFile(QString::fromStdString(file.string()), job);
    if (!device->open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    job->reply(MimeType(file), device);
  }
};

}  // namespace

void RegisterFlashScheme() {
  QWebEngineUrlScheme scheme(kFlashScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure and CORS-enabled, so that http and https pages may load it.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme |
                  QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallFlashScheme(QWebEngineProfile* profile) {
  // A null profile or one that already has a handler is left alone, so repeated calls install one
  // handler; the handler is the profile's child and goes with it.
  if (!profile || profile->urlSchemeHandler(kFlashScheme)) return;
  profile->installUrlSchemeHandler(kFlashScheme,
                                   new FlashSchemeHandler(profile));
}

void EnableFlashPlayer(QWebEnginePage* page) {
  if (!page) return;
  // The resource is read on the first call only; every later page gets the same source.
  static const QString source = FlashLoaderSource();
  QWebEngineScript script;
  script.setName("vemo-flash");
  script.setSourceCode(source);
  // DocumentCreation in the main world runs the loader before the page's own scripts, sharing
  // their JavaScript globals, and setRunsOnSubFrames repeats it in each frame.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  page->scripts().insert(script);
}

}  // namespace box
