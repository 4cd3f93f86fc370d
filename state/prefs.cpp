// SPDX-License-Identifier: MIT
#include "state/prefs.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/text.h"
#include "state/data_folder.h"

namespace box {

Prefs g_prefs;

namespace {
constexpr std::string_view kPrefsFile = "prefs.dat";
// A stored window place beyond these is not one any desktop has.
constexpr long long kMinWindowCoordinate = -32768;
constexpr long long kMaxWindowCoordinate = 32767;

// The player-comfort fields; anything of the wrong shape keeps its default.
void LoadComfortPrefs(const nlohmann::json& root) {
  const auto zoom = root.find("game_zoom");
  if (zoom != root.end() && zoom->is_object()) {
    for (const auto& [gid, factor] : zoom->items()) {
      // The cap is checked against entries already stored, so once kMaxZoomedGames are kept every
      // later key is ignored.
      if (g_prefs.game_zoom.size() >= kMaxZoomedGames) break;
      if (!factor.is_number()) continue;
      const double value = factor.get<double>();
      int32_t id = 0;
      // The whole key must be a decimal id: "12" is accepted, while "12a", " 12" and "+12" fail
      // the end or error check.
      const auto [end, ec] =
          std::from_chars(gid.data(), gid.data() + gid.size(), id);
      // Written as !(in range) so that a NaN factor fails too.
      if (ec != std::errc() || end != gid.data() + gid.size() || id <= 0 ||
          !(value >= kMinGameZoom && value <= kMaxGameZoom))
        continue;
      g_prefs.game_zoom[id] = value;
    }
  }
  const auto boss = root.find("boss_key");
  // A boss key over 64 bytes is ignored, and the default stays.
  if (boss != root.end() && boss->is_string() &&
      boss->get<std::string>().size() <= 64)
    g_prefs.boss_key = boss->get<std::string>();
  const auto places = root.find("window_places");
  if (places != root.end() && places->is_object()) {
    for (const auto& [kind, place] : places->items()) {
      if (g_prefs.window_places.size() >= kMaxWindowPlaces) break;
      // A kind must be 1 to 32 bytes long, and its place exactly four entries.
      if (kind.empty() || kind.size() > 32 || !place.is_array() ||
          place.size() != 4)
        continue;
      int32_t v[4];
      bool ok = true;
      for (size_t i = 0; i < 4 && ok; ++i) {
        ok = place[i].is_number_integer() &&
             place[i].get<long long>() >= kMinWindowCoordinate &&
             place[i].get<long long>() <= kMaxWindowCoordinate;
        if (ok) v[i] = static_cast<int32_t>(place[i].get<long long>());
      }
      // Same limits as the open-games record: each coordinate from -32768 to 32767, and a positive
      // width and height.
      if (!ok || v[2] <= 0 || v[3] <= 0) continue;
      g_prefs.window_places[kind] = WindowPlace{v[0], v[1], v[2], v[3]};
    }
  }
  const auto quality = root.find("game_quality");
  if (quality != root.end() && quality->is_object()) {
    for (const auto& [gid, level] : quality->items()) {
      if (g_prefs.game_quality.size() >= kMaxQualityGames) break;
      int32_t id = 0;
      const auto [end, ec] =
          std::from_chars(gid.data(), gid.data() + gid.size(), id);
      if (ec != std::errc() || end != gid.data() + gid.size() || id <= 0 ||
          !level.is_string())
        continue;
      const std::string text = level.get<std::string>();
      // Only these three level names are kept; any other text leaves the game without a stored
      // quality.
      if (text == "high" || text == "medium" || text == "low")
        g_prefs.game_quality[id] = text;
    }
  }
  const auto sound = root.find("sound_focus");
  if (sound != root.end() && sound->is_number_integer())
    g_prefs.sound_focus = sound->get<long long>() != 0 ? 1 : 0;
}

// Written only when they differ from their defaults, so that a player who
// uses none of them keeps the file's old form.
void AddComfortPrefs(JsonValue& out) {
  if (!g_prefs.game_zoom.empty()) {
    JsonValue& zoom = out["game_zoom"] = JsonValue::object();
    for (const auto& [gid, factor] : g_prefs.game_zoom)
      zoom[IntToString(gid)] = JsonFigure(factor, 4);
  }
  // Compared with a fresh Prefs, so a boss key is written only when it differs from the default.
  if (g_prefs.boss_key != Prefs{}.boss_key) out["boss_key"] = g_prefs.boss_key;
  if (!g_prefs.window_places.empty()) {
    JsonValue& places = out["window_places"] = JsonValue::object();
    for (const auto& [kind, p] : g_prefs.window_places)
      places[kind] = {p.x, p.y, p.width, p.height};
  }
  // Only 0 is written, because loading defaults to 1 and so an absent key already means games are
  // restored.
  if (g_prefs.restore_games == 0) out["restore_games"] = 0;
  if (!g_prefs.game_quality.empty()) {
    JsonValue& quality = out["game_quality"] = JsonValue::object();
    for (const auto& [gid, level] : g_prefs.game_quality)
      quality[IntToString(gid)] = level;
  }
  if (g_prefs.sound_focus != 0) out["sound_focus"] = g_prefs.sound_focus;
}
}  // namespace

void LoadPrefs() {
  // Reset first, so a missing, unreadable or malformed file leaves every field at its default.
  g_prefs = Prefs{};
  std::string payload;
  if (!ReadProtectedFile(kPrefsFile, &payload)) return;
  const std::optional<nlohmann::json> root = ParseJsonObject(payload);
  if (!root) return;
  const JsonFields f(&*root);
  g_prefs.autorun = f.Int("autorun", 0);
  g_prefs.close_tray = f.Int("close_tray", 1);
  // Clamped on load: a stored 9 becomes 5, and 0 becomes 1.
  g_prefs.max_tabs = std::clamp(f.Int("max_tabs", 3), 1, 5);
  g_prefs.report = f.Int("report", 1);
  g_prefs.remember_user = f.String("remember_user", "");
  g_prefs.session_id = f.String("session_id", "");
  // The fallback is the Prefs default that was just restored above.
  g_prefs.hibernate_minutes =
      std::clamp(f.Int("hibernate_minutes", g_prefs.hibernate_minutes), 0,
                 kMaxHibernateMinutes);
  LoadComfortPrefs(*root);
  // Read here rather than in LoadComfortPrefs; any nonzero value becomes 1.
  g_prefs.restore_games = f.Int("restore_games", 1) != 0 ? 1 : 0;
}

std::string PrefsPayload() {
  const Prefs& p = g_prefs;
  JsonValue out = {{"autorun", p.autorun},
                   {"close_tray", p.close_tray},
                   {"max_tabs", p.max_tabs},
                   {"report", p.report},
                   {"remember_user", p.remember_user},
                   {"session_id", p.session_id},
                   {"hibernate_minutes", p.hibernate_minutes}};
  AddComfortPrefs(out);
  return JsonText(out);
}

bool SavePrefs(std::string* failure) {
  return WriteProtectedFile(kPrefsFile, PrefsPayload(), failure);
}

// Clamped again because g_prefs.max_tabs can be set directly, without the clamp in LoadPrefs.
int32_t GetMaxTabs() { return std::clamp(g_prefs.max_tabs, 1, 5); }

int32_t CycleMaxTabs(std::string* failure) {
  int32_t m = g_prefs.max_tabs;
  // Steps 1→2→…→5→1. A value below 1 goes to 2, and one above 5 counts as 5, so 7 gives 6 and then
  // wraps to 1.
  int32_t next = m < 1 ? 2 : std::min(m, 5) + 1;
  if (next > 5) next = 1;
  g_prefs.max_tabs = next;
  // On a failed save the old value is put back so memory matches the file. The return of 0,
  // outside 1 to 5, tells the caller the save failed.
  if (!SavePrefs(failure)) {
    g_prefs.max_tabs = m;
    return 0;
  }
  return next;
}

}  // namespace box
