// SPDX-License-Identifier: MIT
// The world of the update check tests: the engine (offscreen), a lobby
// window whose page records what the box sends it, the dev platform server
// on loopback, and a private update folder per test.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wait.h"
#include "tools/devserver/platform_server.h"
#include "update/update_signature.h"

namespace box::test {

dev::PlatformServer& Server();

// Runs the event loop until done() holds; false after a generous while.

// What reached the lobby page, in order: {"update", the status object as
// JSON.stringify gives it} for lobby.update, {"toast", text} for lobbyToast.
using LobbyEvent = std::pair<std::string, std::string>;
std::vector<LobbyEvent> LobbyEvents();
void ClearLobbyEvents();
// The last status lobby.update received since the events were cleared, as
// JSON text; empty when none.
std::string LobbyStatus();

std::string RunLog();

class UpdateEngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string folder() const;  // the update folder of this test
  UpdateKeyPair key_;          // the site's key pair for this test
};

}  // namespace box::test
