// SPDX-License-Identifier: MIT
#include "browser/browser_resources.h"

#include <QFile>

// Resources compiled into a static library are registered by hand, once.
static void RegisterBrowserResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(browser);
    return true;
  }();
  (void)done;
}

namespace box {

QString BrowserResource(const QString& name) {
  RegisterBrowserResources();
  QFile file(name.startsWith(':') ? name : ":/browser/" + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace box
