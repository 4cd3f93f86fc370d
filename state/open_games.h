// SPDX-License-Identifier: MIT
// The record of the open alt tabs and game windows ("open_games.json" in
// the data folder), so that a start after a crash, a kill or an update
// restart (and, when the player wants it, after a normal quit) opens them
// again. Replaced atomically at each change; read as outside input.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace box {

// One game window: its account (0: the main account), game, server and
// title as its opener was given them, and its client area on the screen.
struct OpenGameEntry {
  int32_t alt = 0;
  int32_t gid = 0;
  int32_t sid = 0;
  std::string title;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const OpenGameEntry&) const = default;
};

// How the run that wrote the record ended: still running (so a crash or a
// kill), a normal quit, or a restart into an update.
enum class RunEnd { kRunning, kQuit, kUpdate };

struct OpenGamesRecord {
  RunEnd end = RunEnd::kRunning;
  std::vector<int32_t> alt_tabs;  // alt ids in tab order, no duplicates
  std::vector<OpenGameEntry> games;
  bool operator==(const OpenGamesRecord&) const = default;
};

// What a record may hold at most; a file with more keeps the first ones.
inline constexpr size_t kMaxRecordedTabs = 64;
inline constexpr size_t kMaxRecordedGames = 16;
inline constexpr size_t kMaxRecordedTitleBytes = 256;

inline constexpr std::string_view kOpenGamesFile = "open_games.json";

// The file's text for a record.
std::string OpenGamesText(const OpenGamesRecord& record);
// A record from the file's text; nullopt when it is not one. Entries of the
// wrong shape (ids not positive, sizes not positive, places beyond any
// screen, duplicates) are left out, the rest kept.
std::optional<OpenGamesRecord> ParseOpenGames(std::string_view text);

// Reads DataFolder()/open_games.json: nullopt when missing, not a regular
// file, larger than a small file may be, or not a record.
std::optional<OpenGamesRecord> LoadOpenGames();
// Replaces the file atomically; false (with a run-log line) on failure.
bool SaveOpenGames(const OpenGamesRecord& record);

}  // namespace box
