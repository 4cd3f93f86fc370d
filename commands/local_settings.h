// SPDX-License-Identifier: MIT
// The commands that act on this computer only: the start-up entry, the
// preference switches and the browser cache. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace box {

// "VemoBox_" + the file-name-safe site code (else spid, else "box");
// computed once per process.
const std::string& AutorunValueName();

// setCfg: "autorun" (also writes or deletes the start-up entry),
// "closetray" or "report" = value, "hibernate" = minutes (limited to
// 0..kMaxHibernateMinutes); any other key changes nothing. Prefs are
// saved in every case; when that fails the old values stay in memory, false
// is returned and *failure says why (for "保存失败：").
bool SetCfg(const std::string& key, int32_t value, std::string* failure);

// Empties the engine's cache folders under ProgramDir/cache and returns the
// bytes met in them in whole MiB; logs "[cache] cleared N MB".
int32_t ClearBrowserCache();

}  // namespace box
