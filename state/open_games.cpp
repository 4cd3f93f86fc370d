// SPDX-License-Identifier: MIT
#include "state/open_games.h"

#include <limits>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/run_log.h"
#include "platform/files.h"
#include "state/data_folder.h"

namespace box {
namespace {

// A place beyond these is not one any desktop has.
constexpr long long kMinCoordinate = -32768;
constexpr long long kMaxCoordinate = 32767;

// The fallback after the switch also gives "running" for any value outside the three enumerators.
const char* EndName(RunEnd end) {
  switch (end) {
    case RunEnd::kQuit:
      return "quit";
    case RunEnd::kUpdate:
      return "update";
    case RunEnd::kRunning:
      break;
  }
  return "running";
}

// A positive id of at most 31 bits, else 0.
int32_t IdOf(const nlohmann::json& value) {
  // Floats such as 3.0 and strings are rejected. For example, 2147483648 and -1 both give 0, which
  // every caller treats as invalid.
  if (!value.is_number_integer()) return 0;
  const long long id = value.get<long long>();
  return id > 0 && id <= std::numeric_limits<int32_t>::max()
             ? static_cast<int32_t>(id)
             : 0;
}

std::optional<OpenGameEntry> EntryOf(const nlohmann::json& game) {
  if (!game.is_object()) return std::nullopt;
  OpenGameEntry entry;
  const auto alt = game.find("alt");
  if (alt == game.end()) return std::nullopt;
  // An explicit integer 0 means the main account and leaves entry.alt at 0. Any other value must
  // be a valid positive id, or the entry is dropped.
  if (!(alt->is_number_integer() && alt->get<long long>() == 0)) {
    entry.alt = IdOf(*alt);
    if (entry.alt == 0) return std::nullopt;
  }
  // value() with a null default makes a missing key give 0, the same as a bad one.
  entry.gid = IdOf(game.value("gid", nlohmann::json()));
  entry.sid = IdOf(game.value("sid", nlohmann::json()));
  if (entry.gid == 0 || entry.sid == 0) return std::nullopt;
  const auto title = game.find("title");
  if (title != game.end() && title->is_string()) {
    entry.title = title->get<std::string>();
    // An overlong title is cleared rather than cut, so the entry is kept without a title.
    if (entry.title.size() > kMaxRecordedTitleBytes) entry.title.clear();
  }
  const auto place = game.find("place");
  if (place == game.end() || !place->is_array() || place->size() != 4)
    return std::nullopt;
  int32_t v[4];
  for (size_t i = 0; i < 4; ++i) {
    const nlohmann::json& n = (*place)[i];
    // Each coordinate is range-checked before the cast, so narrowing to int32_t cannot overflow.
    if (!n.is_number_integer() || n.get<long long>() < kMinCoordinate ||
        n.get<long long>() > kMaxCoordinate)
      return std::nullopt;
    v[i] = static_cast<int32_t>(n.get<long long>());
  }
  // Width and height must be positive, so [10, 20, 0, 600] is dropped. Negative x and y within
  // range are kept.
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  entry.x = v[0];
  entry.y = v[1];
  entry.width = v[2];
  entry.height = v[3];
  return entry;
}

}  // namespace

std::string OpenGamesText(const OpenGamesRecord& record) {
  JsonValue games = JsonValue::array();
  for (const OpenGameEntry& g : record.games) {
    games.push_back({{"alt", g.alt},
                     {"gid", g.gid},
                     {"sid", g.sid},
                     {"title", g.title},
                     {"place", {g.x, g.y, g.width, g.height}}});
  }
  // end comes from the record, so a record saved while the box runs says "running", and a crash
  // leaves that value in the file.
  return JsonText(JsonValue{{"end", EndName(record.end)},
                            {"tabs", record.alt_tabs},
                            {"games", std::move(games)}});
}

std::optional<OpenGamesRecord> ParseOpenGames(std::string_view text) {
  const std::optional<nlohmann::json> root = ParseJsonObject(text);
  if (!root) return std::nullopt;
  OpenGamesRecord record;
  const auto end = root->find("end");
  // end is the only required key: a missing or unknown value rejects the whole file. Missing tabs
  // or games just leave those lists empty.
  if (end == root->end() || !end->is_string()) return std::nullopt;
  const std::string said = end->get<std::string>();
  if (said == "quit") {
    record.end = RunEnd::kQuit;
  } else if (said == "update") {
    record.end = RunEnd::kUpdate;
  } else if (said != "running") {
    return std::nullopt;
  }
  const auto tabs = root->find("tabs");
  if (tabs != root->end() && tabs->is_array()) {
    for (const nlohmann::json& tab : *tabs) {
      // The cap counts ids kept, not ids read, so invalid or repeated entries do not use up the 64
      // places.
      if (record.alt_tabs.size() >= kMaxRecordedTabs) break;
      const int32_t id = IdOf(tab);
      if (id != 0 && std::find(record.alt_tabs.begin(), record.alt_tabs.end(),
                               id) == record.alt_tabs.end())
        record.alt_tabs.push_back(id);
    }
  }
  const auto games = root->find("games");
  if (games != root->end() && games->is_array()) {
    for (const nlohmann::json& game : *games) {
      if (record.games.size() >= kMaxRecordedGames) break;
      std::optional<OpenGameEntry> entry = EntryOf(game);
      if (!entry) continue;
      // alt, gid and sid together identify a window; for a repeat, the first entry's title and
      // place are kept.
      const bool twice = std::any_of(record.games.begin(), record.games.end(),
                                     [&](const OpenGameEntry& g) {
                                       return g.alt == entry->alt &&
                                              g.gid == entry->gid &&
                                              g.sid == entry->sid;
                                     });
      if (!twice) record.games.push_back(std::move(*entry));
    }
  }
  return record;
}

std::optional<OpenGamesRecord> LoadOpenGames() {
  const std::filesystem::path path = DataFolder() / kOpenGamesFile;
  std::string text;
  const ReadOutcome read = ReadRegularFile(path, kMaxSmallFileBytes, &text);
  // A missing file is the normal first-run case and is not logged.
  if (read == ReadOutcome::kMissing) return std::nullopt;
  if (read != ReadOutcome::kRead) {
    LogLine("[box] " + std::string(kOpenGamesFile) +
            " not read: not a regular file, too large or unreadable");
    return std::nullopt;
  }
  std::optional<OpenGamesRecord> record = ParseOpenGames(text);
  if (!record)
    LogLine("[box] " + std::string(kOpenGamesFile) + " not read: malformed");
  return record;
}

bool SaveOpenGames(const OpenGamesRecord& record) {
  const std::filesystem::path path = DataFolder() / kOpenGamesFile;
  // Written as plain JSON, not through WriteProtectedFile, so the file has no header and is not
  // bound to the user.
  if (ReplaceFileAtomically(path, OpenGamesText(record))) return true;
  LogLine("[box] " + std::string(kOpenGamesFile) +
          " not saved: " + std::strerror(errno));
  return false;
}

}  // namespace box
