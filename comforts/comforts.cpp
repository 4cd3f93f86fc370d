// SPDX-License-Identifier: MIT
#include "comforts/comforts.h"

#include <memory>

#include "comforts/boss_key.h"
#include "comforts/tray.h"

namespace box {

namespace {

// A function-local owner; RemoveComforts resets it, while the boss key singleton stays alive.
std::unique_ptr<BoxTray>& Tray() {
  static std::unique_ptr<BoxTray> tray;
  return tray;
}

}  // namespace

void InstallComforts() {
  BossKey::Get().Install();
  Tray() = BoxTray::Create();
}

void RemoveComforts() { Tray().reset(); }

}  // namespace box
