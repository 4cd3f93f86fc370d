// SPDX-License-Identifier: MIT
// Asking the server for the newest version, answering the page that asked,
// and starting the background download. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/reply.h"

namespace box {

// GET /boxapi/version in the account's profile (0: the main account),
// then the check completion: the page's answer (when `reply` is set; the
// window command passes none), the status line and, when a newer installer
// is offered and not yet here, StartUpdateDownload.
void CheckForUpdate(int32_t account_id, Reply reply = {});

// Starts the background download of an installer unless one is running.
// sig: base64 Ed25519 signature (see update_signature.h); size: the size
// the version reply announces, 0 when none.
void StartUpdateDownload(const std::string& version, const std::string& url,
                         const std::string& sig, uint64_t size = 0);

// The process-wide UpdateState: true while a download runs.
bool UpdateDownloading();
// Forgets that a download runs; when the box's state is reset.
void ForgetUpdateDownload();

}  // namespace box
