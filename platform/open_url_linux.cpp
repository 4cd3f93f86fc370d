// SPDX-License-Identifier: MIT
#include "platform/open_url.h"

#include <memory>

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QUrl>

namespace box::platform {

bool OpenUrlExternally(const std::string& url) {
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  if (!target.isValid() || target.scheme().isEmpty()) return false;
  return QDesktopServices::openUrl(target);
}

void OpenFolderExternally(const std::filesystem::path& folder,
                          std::function<void(bool)> done) {
  // xdg-open is asked directly (not through QDesktopServices, which reports
  // success as soon as the opener starts): it exits non-zero when the desktop
  // has nothing registered for folders. The process object is left alone
  // while the opener runs, so quitting the box never ends a file manager
  // that the opener became; it deletes itself once the opener ends.
  auto* opener = new QProcess();
  auto report = std::make_shared<std::function<void(bool)>>(std::move(done));
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, report](int code, QProcess::ExitStatus status) {
                     if (*report)
                       (*report)(status == QProcess::NormalExit && code == 0);
                     *report = nullptr;
                     opener->deleteLater();
                   });
  QObject::connect(opener, &QProcess::errorOccurred, opener,
                   [opener, report](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     if (*report) (*report)(false);
                     *report = nullptr;
                     opener->deleteLater();
                   });
  opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->start(QStringLiteral("xdg-open"),
                {QString::fromStdString(folder.string())});
}

}  // namespace box::platform
