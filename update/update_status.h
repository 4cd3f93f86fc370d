// SPDX-License-Identifier: MIT
// The lobby's update status line ("st-upd"), the ready announcement and the
// toast. Every script goes through RunInLobby: without a lobby nothing runs.
// Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace box {

// Sets the status line's HTML. Values that came from outside (versions,
// addresses, messages) must be passed through UpdateHtml first.
void SetUpdateStatus(const std::string& html);

// The ready text in the accent colour, then lobbyUpdReady(version).
void AnnounceUpdateReady(const std::string& version);

// lobbyToast(text).
void UpdateToast(const std::string& text);

// Text made safe for the status line's innerHTML: & < > " ' escaped.
std::string UpdateHtml(std::string_view text);

// The scripts themselves.
std::string UpdateStatusScript(const std::string& html);
std::string UpdateReadyScript(const std::string& version);

}  // namespace box
