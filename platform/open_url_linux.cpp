// SPDX-License-Identifier: MIT
#include "platform/open_url.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace box::platform {

bool OpenUrlExternally(const std::string& url) {
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  if (!target.isValid() || target.scheme().isEmpty()) return false;
  return QDesktopServices::openUrl(target);
}

bool OpenFolderExternally(const std::filesystem::path& folder) {
  return QDesktopServices::openUrl(
      QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace box::platform
