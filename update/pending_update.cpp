// SPDX-License-Identifier: MIT
#include "update/pending_update.h"

namespace box {

bool WritePendingUpdate(const std::string&, int32_t) { return false; }
bool ReadPendingUpdate(PendingUpdate*) { return false; }
bool ValidPendingUpdate(std::string*) { return false; }
void DropPendingUpdate() {}
bool ApplyPendingUpdate(bool) { return false; }
bool StartupUpdateCheck() { return false; }

}  // namespace box
