// SPDX-License-Identifier: MIT
// The state layer's part of a reset of the box: what a run has read or
// remembered of the box's own files, forgotten in one call. The site stays.
// Main thread only.
#pragma once

namespace box {

// Forgets the preferences, the stored alts, the main session, the data
// folder's place (computed again on the next use) and the files set aside.
void ForgetKeptState();

}  // namespace box
