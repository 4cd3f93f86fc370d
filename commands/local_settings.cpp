// SPDX-License-Identifier: MIT
#include "commands/local_settings.h"

#include <algorithm>
#include <filesystem>

#include "base/program_dir.h"
#include "base/run_log.h"
#include "base/text.h"
#include "browser/game_pace.h"
#include "platform/autostart.h"
#include "platform/files.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {

const std::string& AutorunValueName() {
  static const std::string name = [] {
    std::string site = !g_site.code.empty() ? g_site.code : g_site.spid;
    if (site.empty()) site = "box";
    return "VemoBox_" + SafeFileName(site);
  }();
  return name;
}

bool SetCfg(const std::string& key, int32_t value, std::string* failure) {
  const Prefs before = g_prefs;
  if (key == "autorun") {
    g_prefs.autorun = value;
    // An entry that cannot be written or deleted is not reported.
    if (value != 0) {
      // Named after the value, listed under the site's name.
      platform::WriteAutostartEntry(AutorunValueName(), g_site.site,
                                    (ProgramDir() / "di_rar").string());
    } else {
      platform::DeleteAutostartEntry(AutorunValueName());
    }
  } else if (key == "closetray") {
    g_prefs.close_tray = value;
  } else if (key == "report") {
    g_prefs.report = value;
  } else if (key == "restoregames") {
    g_prefs.restore_games = value != 0 ? 1 : 0;
  } else if (key == "hibernate") {
    g_prefs.hibernate_minutes = std::clamp(value, 0, kMaxHibernateMinutes);
  } else if (key == "soundfocus") {
    g_prefs.sound_focus = value != 0 ? 1 : 0;
  }
  if (SavePrefs(failure)) {
    if (key == "soundfocus") UpdateGamePace();
    return true;
  }
  g_prefs = before;
  return false;
}

int32_t ClearBrowserCache() {
  // The engine keeps its HTTP cache in "Cache", compiled scripts in
  // "Code Cache", GPU programs in "GPUCache" and shaders in "ShaderCache",
  // "GrShaderCache" and "DawnCache" of the main profile's folder.
  static const char* const kFolders[] = {"Cache",         "GPUCache",
                                         "Code Cache",    "ShaderCache",
                                         "GrShaderCache", "DawnCache"};
  const std::filesystem::path root = ProgramDir() / "cache";
  uint64_t total = 0;
  for (const char* folder : kFolders) ClearFolder(root / folder, &total);
  const auto mb = static_cast<int32_t>(total >> 20);
  LogLine("[cache] cleared " + IntToString(mb) + " MB");
  return mb;
}

}  // namespace box
