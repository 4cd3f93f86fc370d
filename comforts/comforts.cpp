// SPDX-License-Identifier: MIT
#include "comforts/comforts.h"

#include <memory>

#include <QCoreApplication>

#include "comforts/boss_key.h"
#include "comforts/tray.h"

namespace box {

void InstallComforts() {
  BossKey::Get().Install();
  // The tray goes when the event loop ends, while the application and its
  // windows still exist.
  static std::unique_ptr<BoxTray> tray;
  tray = BoxTray::Create();
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   [] { tray.reset(); });
}

}  // namespace box
