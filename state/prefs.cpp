// SPDX-License-Identifier: MIT
#include "state/prefs.h"

#include <algorithm>

#include "base/text.h"
#include "state/data_folder.h"

namespace box {

Prefs g_prefs;

namespace {
constexpr std::string_view kPrefsFile = "prefs.dat";
}  // namespace

void LoadPrefs() {
  g_prefs = Prefs{};
  std::string payload;
  if (!ReadProtectedFile(kPrefsFile, &payload)) return;
  g_prefs.autorun = JsonGetInt(payload, "autorun", 0);
  g_prefs.close_tray = JsonGetInt(payload, "close_tray", 1);
  g_prefs.max_tabs = std::clamp(JsonGetInt(payload, "max_tabs", 3), 1, 5);
  g_prefs.report = JsonGetInt(payload, "report", 1);
  g_prefs.remember_user = JsonGetString(payload, "remember_user", "");
  g_prefs.session_id = JsonGetString(payload, "session_id", "");
  g_prefs.hibernate_minutes = std::clamp(
      JsonGetInt(payload, "hibernate_minutes", g_prefs.hibernate_minutes), 0,
      kMaxHibernateMinutes);
}

std::string PrefsPayload() {
  const Prefs& p = g_prefs;
  std::string out = "{";
  out += "\"autorun\":" + IntToString(p.autorun);
  out += ",\"close_tray\":" + IntToString(p.close_tray);
  out += ",\"max_tabs\":" + IntToString(p.max_tabs);
  out += ",\"report\":" + IntToString(p.report);
  out += ",\"remember_user\":" + JsonQuote(p.remember_user);
  out += ",\"session_id\":" + JsonQuote(p.session_id);
  out += ",\"hibernate_minutes\":" + IntToString(p.hibernate_minutes);
  out += "}";
  return out;
}

bool SavePrefs(std::string* failure) {
  return WriteProtectedFile(kPrefsFile, PrefsPayload(), failure);
}

int32_t GetMaxTabs() { return std::clamp(g_prefs.max_tabs, 1, 5); }

int32_t CycleMaxTabs(std::string* failure) {
  int32_t m = g_prefs.max_tabs;
  int32_t next = m < 1 ? 2 : std::min(m, 5) + 1;
  if (next > 5) next = 1;
  g_prefs.max_tabs = next;
  if (!SavePrefs(failure)) {
    g_prefs.max_tabs = m;
    return 0;
  }
  return next;
}

}  // namespace box
