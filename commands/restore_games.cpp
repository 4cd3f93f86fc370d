// SPDX-License-Identifier: MIT
#include "commands/restore_games.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include "api/api_request.h"
#include "api/json_reply.h"
#include "base/json_text.h"
#include "base/run_log.h"
#include "base/text.h"
#include "browser/frame_window.h"
#include "browser/lobby_page.h"
#include "browser/window_registry.h"
#include "commands/open_windows.h"
#include "platform/files.h"
#include "profile/account_profile.h"
#include "profile/session_cookie.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/open_games.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {
namespace {

// A burst of moves or resizes is written once, this long after it began.
constexpr int kSaveDelayMs = 300;
constexpr char kWatchedProperty[] = "boxOpenGamesWatched";

// "game:GID:SID[:aALT]" -> gid, sid (alt comes from the window).
bool ParseGameKey(std::string_view key, int32_t* gid, int32_t* sid) {
  if (!key.starts_with("game:")) return false;
  key.remove_prefix(5);
  const char* p = key.data();
  const char* end = key.data() + key.size();
  auto [after_gid, ec1] = std::from_chars(p, end, *gid);
  if (ec1 != std::errc() || after_gid == end || *after_gid != ':') return false;
  auto [after_sid, ec2] = std::from_chars(after_gid + 1, end, *sid);
  if (ec2 != std::errc()) return false;
  return *gid > 0 && *sid > 0 && (after_sid == end || *after_sid == ':');
}

class MoveWatcher;

struct Watch {
  bool on = false;
  // The last run's record, until the start-up probe has used it.
  std::optional<OpenGamesRecord> last_run;
  // Alt sign-in checks of a restore not answered yet; nothing is written
  // meanwhile, so that a half-done restore does not replace the record.
  int restoring = 0;
  // What this run wrote last; kept when the lobby closes (its tabs too).
  std::optional<OpenGamesRecord> written;
  RunEnd end = RunEnd::kRunning;
  // Written as everything began to close; the windows that go after that
  // stay in the record.
  bool kept_at_end = false;
  std::unique_ptr<QTimer> timer;
  std::unique_ptr<MoveWatcher> moves;
};

Watch& TheWatch() {
  static Watch* watch = new Watch();  // never destroyed
  return *watch;
}

// The record of the windows open now. The lobby's alt tabs while it is
// open, else those it had.
OpenGamesRecord CurrentRecord() {
  Watch& w = TheWatch();
  OpenGamesRecord record;
  record.end = w.end;
  const WindowRegistry& registry = WindowRegistry::Get();
  const FrameWindow* lobby = registry.FindByRole(WindowRole::kLobby);
  if (lobby && !lobby->closing()) {
    for (const auto& [alt, page] : lobby->browsers()) {
      if (alt != 0 && record.alt_tabs.size() < kMaxRecordedTabs)
        record.alt_tabs.push_back(alt);
    }
  } else if (w.written) {
    record.alt_tabs = w.written->alt_tabs;
  }
  for (const FrameWindow* window : registry.Snapshot()) {
    OpenGameEntry entry;
    if (window->role() != WindowRole::kGame || window->closing() ||
        !window->widget() ||
        !ParseGameKey(window->key(), &entry.gid, &entry.sid))
      continue;
    entry.alt = window->alt_id();
    entry.title = window->title();
    if (const AltAccount* account = FindAlt(entry.alt);
        entry.alt != 0 && account) {
      const std::string suffix = "（" + account->user + "）";
      if (entry.title.ends_with(suffix))
        entry.title.resize(entry.title.size() - suffix.size());
    }
    if (entry.title.size() > kMaxRecordedTitleBytes) entry.title.clear();
    const FrameWidget* widget = window->widget();
    const bool normal = !widget->isMaximized() && !widget->isFullScreen() &&
                        !widget->isMinimized();
    const QRect place = normal ? widget->geometry() : widget->normalGeometry();
    if (place.width() <= 0 || place.height() <= 0) continue;
    entry.x = place.x();
    entry.y = place.y();
    entry.width = place.width();
    entry.height = place.height();
    if (record.games.size() < kMaxRecordedGames)
      record.games.push_back(std::move(entry));
  }
  return record;
}

// Writes the record when it differs from the last one written.
void SaveNow() {
  Watch& w = TheWatch();
  if (w.timer) w.timer->stop();
  const OpenGamesRecord record = CurrentRecord();
  if (w.written && *w.written == record) return;
  w.written = record;
  SaveOpenGames(record);  // a failure leaves its run-log line
}

bool MayWrite() {
  const Watch& w = TheWatch();
  return w.on && w.restoring == 0 && g_main_session.signed_in;
}

void QueueSave() {
  Watch& w = TheWatch();
  if (!MayWrite() || !w.timer || w.timer->isActive()) return;
  w.timer->start();
}

// Moves and resizes of game windows, which the registry does not report.
class MoveWatcher : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange:
        QueueSave();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

void OnWindowsChanged() {
  Watch& w = TheWatch();
  if (!w.on) return;
  WindowRegistry& registry = WindowRegistry::Get();
  if (registry.ending()) {
    // Everything closes now: the record keeps what was open before.
    if (!w.kept_at_end && MayWrite()) SaveNow();
    w.kept_at_end = true;
    if (w.timer) w.timer->stop();
    return;
  }
  w.kept_at_end = false;
  for (FrameWindow* window : registry.Snapshot()) {
    FrameWidget* widget = window->widget();
    if (window->role() != WindowRole::kGame || !widget ||
        widget->property(kWatchedProperty).toBool())
      continue;
    widget->setProperty(kWatchedProperty, true);
    widget->installEventFilter(w.moves.get());
  }
  QueueSave();
}

void LogRestore(const std::string& text) { LogLine("[restore] " + text); }

// Opens a recorded game window where it was, while the limit allows.
void OpenRecordedGame(const OpenGameEntry& game) {
  WindowRegistry& registry = WindowRegistry::Get();
  const std::string key = "game:" + IntToString(game.gid) + ":" +
                          IntToString(game.sid) +
                          (game.alt != 0 ? ":a" + IntToString(game.alt) : "");
  if (registry.FindByKey(key)) return;
  if (registry.CountWithPrefix("game:") >= GetMaxTabs()) {
    LogRestore("game " + key + " left closed: the game-window limit is " +
               IntToString(GetMaxTabs()));
    return;
  }
  registry.PlaceNextAt(key, QRect(game.x, game.y, game.width, game.height));
  OpenGame(nullptr, game.alt, game.gid, game.sid, game.title);
  LogRestore("game " + key + " opened");
}

void OpenGamesOf(const OpenGamesRecord& record, int32_t alt) {
  for (const OpenGameEntry& game : record.games) {
    if (game.alt == alt) OpenRecordedGame(game);
  }
}

void RestoreDone() {
  Watch& w = TheWatch();
  if (w.restoring > 0) --w.restoring;
  if (w.restoring > 0) return;
  LobbyRefresh();
  LogRestore("done");
  SaveNow();
}

// An alt of the record: its session is checked with the stored session id;
// signed in, its tab and games open; otherwise its tab opens signed out.
void RestoreAlt(int32_t id, std::shared_ptr<const OpenGamesRecord> record) {
  const AltAccount* account = FindAlt(id);
  if (account == nullptr) {
    LogRestore("alt " + IntToString(id) + " is no longer stored");
    RestoreDone();
    return;
  }
  if (!account->sid.empty()) SetSessionCookie(AccountProfile(id), account->sid);
  SendApiRequest(
      ApiUrl("/boxapi/user"), false, std::string(), AccountProfile(id),
      [id, user = account->user, record](bool ok, int, std::string body) {
        const bool signed_in =
            ok && LooksLikeObject(body) && JsonGetInt(body, "code", -1) == 0;
        // Its account may have been removed while the check ran.
        if (FindAlt(id) != nullptr && g_main_session.signed_in) {
          SetAltOnline(id, signed_in, user);
          OpenLobby(id);
          if (signed_in) {
            OpenGamesOf(*record, id);
            LogRestore("alt " + IntToString(id) + " signed in");
          } else {
            LogRestore("alt " + IntToString(id) +
                       " signed out: its tab only, without its games");
          }
        }
        RestoreDone();
      });
}

const char* EndText(RunEnd end) {
  switch (end) {
    case RunEnd::kQuit:
      return "a normal quit";
    case RunEnd::kUpdate:
      return "an update restart";
    case RunEnd::kRunning:
      break;
  }
  return "a crash or kill";
}

}  // namespace

void WatchOpenGames() {
  Watch& w = TheWatch();
  if (w.on) return;
  w.on = true;
  RemoveStaleTempFiles(DataFolder(), {kOpenGamesFile});
  w.last_run = LoadOpenGames();
  w.timer = std::make_unique<QTimer>();
  w.timer->setSingleShot(true);
  w.timer->setInterval(kSaveDelayMs);
  QObject::connect(w.timer.get(), &QTimer::timeout, [] {
    if (MayWrite() && !WindowRegistry::Get().ending()) SaveNow();
  });
  w.moves = std::make_unique<MoveWatcher>();
  WindowRegistry::Get().SetChangeHandler(OnWindowsChanged);
}

void RestoreOpenGames() {
  Watch& w = TheWatch();
  if (!w.on || !w.last_run) return;
  auto record = std::make_shared<const OpenGamesRecord>(std::move(*w.last_run));
  w.last_run.reset();
  if (record->end == RunEnd::kQuit && g_prefs.restore_games == 0) {
    LogRestore("off after a normal quit");
    return;
  }
  // Every alt of the record: its tabs, and the accounts of its games.
  std::vector<int32_t> alts = record->alt_tabs;
  for (const OpenGameEntry& game : record->games) {
    if (game.alt != 0 &&
        std::find(alts.begin(), alts.end(), game.alt) == alts.end())
      alts.push_back(game.alt);
  }
  LogRestore("after " + std::string(EndText(record->end)) + ": " +
             IntToString(static_cast<int32_t>(alts.size())) + " alt tabs, " +
             IntToString(static_cast<int32_t>(record->games.size())) +
             " games");
  w.restoring = 1 + static_cast<int>(alts.size());
  OpenGamesOf(*record, 0);
  for (int32_t id : alts) RestoreAlt(id, record);
  RestoreDone();  // the main account's part
}

void NoteUpdateRestart() {
  Watch& w = TheWatch();
  if (!w.on) return;
  w.end = RunEnd::kUpdate;
  if (MayWrite()) {
    SaveNow();
  } else if (w.written) {
    w.written->end = RunEnd::kUpdate;
    SaveOpenGames(*w.written);
  }
}

void NoteNormalQuit() {
  Watch& w = TheWatch();
  if (!w.on || !w.written || w.end == RunEnd::kUpdate) return;
  w.end = RunEnd::kQuit;
  w.written->end = RunEnd::kQuit;
  SaveOpenGames(*w.written);
}

void ForgetOpenGamesWatch() {
  Watch& w = TheWatch();
  WindowRegistry::Get().SetChangeHandler({});
  w.on = false;
  w.last_run.reset();
  w.restoring = 0;
  w.written.reset();
  w.end = RunEnd::kRunning;
  w.kept_at_end = false;
  w.timer.reset();
  w.moves.reset();
}

}  // namespace box
