// SPDX-License-Identifier: MIT
// The player's preferences and the main account's remembered sign-in, kept
// in the protected file prefs.dat.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace box {

// Where the player left a window of one kind: its frame's top left corner
// and its client size (a game window's without its band).
struct WindowPlace {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const WindowPlace&) const = default;
};

// One per process; read and written on the main thread only. Writers call
// SavePrefs after each change.
struct Prefs {
  int32_t autorun = 0;
  int32_t close_tray = 1;
  int32_t max_tabs = 3;
  int32_t report = 1;
  std::string remember_user;
  std::string session_id;
  // An alt's lobby tab hidden this many minutes hibernates; 0: never.
  int32_t hibernate_minutes = 10;
  // Player comforts, stored after the fields above (older files lack them).
  std::map<int32_t, double> game_zoom;  // by game id; 100% is not stored
  std::string boss_key = "Ctrl+Alt+Z";  // portable key-sequence text
  // By window kind ("lobby", "login", "settings", "game:GID"); written
  // last, so that boxes that predate it still read the file.
  std::map<std::string, WindowPlace> window_places;
  // The start after a normal quit opens the alt tabs and game windows that
  // were open (after a crash, a kill or an update restart it always does);
  // stored after every field above, only when off.
  int32_t restore_games = 1;
  // The Flash player's picture quality by game id ("high", "medium",
  // "low"); a game on automatic is not stored. Then whether only the active
  // game window plays sound. Written after everything above.
  std::map<int32_t, std::string> game_quality;
  int32_t sound_focus = 0;
};

// Zoom factors a game window may have, and how many games keep theirs.
inline constexpr double kMinGameZoom = 0.25;
inline constexpr double kMaxGameZoom = 5.0;
inline constexpr size_t kMaxZoomedGames = 500;
// How many games keep a picture quality of their own.
inline constexpr size_t kMaxQualityGames = 500;
// How many window kinds keep their place (one per game id beyond the
// fixed kinds).
inline constexpr size_t kMaxWindowPlaces = 500;

extern Prefs g_prefs;

// The longest hibernation delay the player can set: one day.
inline constexpr int32_t kMaxHibernateMinutes = 24 * 60;

// Resets g_prefs to the start values, then reads prefs.dat when it can be
// read; max_tabs from the file is limited to 1..5, hibernate_minutes to
// 0..kMaxHibernateMinutes (a file without it keeps the start value).
void LoadPrefs();
// Writes the whole record to prefs.dat; false when that failed (the run log
// has the reason; *failure, when given, the player's text after "保存失败：").
bool SavePrefs(std::string* failure = nullptr);
// The prefs.dat payload for the current record (max_tabs as stored).
std::string PrefsPayload();
// max_tabs limited to 1..5: the game-window limit.
int32_t GetMaxTabs();
// 1, 2, 3, 4, 5, 1, … (below 1 goes to 2); saves and returns the new value.
// When the save fails the old value stays, *failure is set and 0 returned.
int32_t CycleMaxTabs(std::string* failure = nullptr);

}  // namespace box
