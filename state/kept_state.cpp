// SPDX-License-Identifier: MIT
#include "state/kept_state.h"

#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"

namespace box {

void ForgetKeptState() {
  g_prefs = Prefs{};
  g_alts = AltStore{};
  g_main_session = MainSession{};
  ResetDataFolderForTest();
  // Called only to discard queued notices, so files set aside before the reset are never reported.
  TakeSetAsideFiles();
}

}  // namespace box
