// SPDX-License-Identifier: MIT
// Asking the server for the newest version, answering the page that asked,
// and starting the background download. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace box {

// The page's answer channel (a BridgeReply converts to it); empty when no
// page asked (the window command), then only the status line shows results.
using UpdateReply = std::function<void(bool ok, std::string text)>;

// GET /boxapi/version in the account's request context (0: main account),
// then the check completion: the page's answer, the status line and, when a
// newer signed installer is offered, StartUpdateDownload.
void CheckForUpdate(int32_t account_id, UpdateReply reply = {});

// Starts the background download of an installer unless one is running.
// sig: base64 Ed25519 signature over the installer's bytes + version.
void StartUpdateDownload(const std::string& version, const std::string& url,
                         const std::string& sig);

// True while a download runs (the process-wide UpdateState).
bool UpdateDownloading();

}  // namespace box
