// SPDX-License-Identifier: MIT
#include "state/alt_store.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

#include "base/base64.h"
#include "base/json_text.h"
#include "base/program_dir.h"
#include "base/text.h"
#include "state/data_folder.h"

namespace box {

AltStore g_alts;
MainSession g_main_session;

namespace {

constexpr std::string_view kAltsFile = "alts.dat";
// When the sequence or a reservation reaches this value, no new id is handed out and the id
// functions return 0.
constexpr int32_t kMaxId = std::numeric_limits<int32_t>::max();

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Truncates toward zero; out-of-range values are pinned to the ends.
int64_t ToInt64(double d) {
  // NaN gives 0; the bounds below are the doubles at 2^63 and -2^63, so any value from there
  // outward is pinned instead of overflowing the cast.
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// Builds a record from one list element with the member readers' rules.
AltAccount ReadRecord(const nlohmann::json& element) {
  // A field that is missing or of the wrong type falls back to the default given here; "at" is
  // read as a number and then truncated.
  const JsonFields f(&element);
  AltAccount a;
  a.id = f.Int("id", 0);
  a.user = f.String("user", "");
  a.memo = f.String("memo", "");
  a.enc = f.String("enc", "");
  a.sid = f.String("sid", "");
  a.at = ToInt64(f.Number("at", 0));
  a.online = f.Int("online", 0);
  a.owner = f.String("owner", "");
  return a;
}

// Only alts owned by the current main user match, so an alt of the same name under another owner
// is not found.
AltAccount* FindByUser(std::string_view user) {
  for (AltAccount& a : g_alts.list)
    if (a.user == user && IsOwnAlt(a)) return &a;
  return nullptr;
}

// Drops the reservation of id; true when there was one.
bool TakeReservation(int32_t id) {
  // Removes just the first entry with this id; ReserveAltId adds one entry per call, so each
  // release undoes exactly one reservation.
  auto& pending = g_alts.pending;
  auto it = std::find_if(pending.begin(), pending.end(),
                         [id](const auto& p) { return p.first == id; });
  if (it == pending.end()) return false;
  pending.erase(it);
  return true;
}

std::string ProtectPassword(std::string_view password) {
  return Base64Encode(ProtectBytes(password));
}

}  // namespace

void LoadAlts() {
  // Reset first, so a missing, unreadable or malformed file leaves an empty store rather than
  // stale entries.
  g_alts = AltStore{};
  std::string payload;
  if (!ReadProtectedFile(kAltsFile, &payload)) return;
  const std::optional<nlohmann::json> obj = ParseJsonObject(payload);
  if (!obj) return;
  g_alts.seq = JsonFields(&*obj).Int("seq", 0);
  auto list = obj->find("list");
  if (list == obj->end() || !list->is_array()) return;
  for (const nlohmann::json& element : *list) {
    if (!element.is_object()) continue;
    AltAccount a = ReadRecord(element);
    // The sequence is raised to the highest id found, so a file with seq 3 and ids 1 and 5
    // continues from 5.
    if (a.id > g_alts.seq) g_alts.seq = a.id;
    g_alts.list.push_back(std::move(a));
  }
}

std::string AltsPayload() {
  JsonValue list = JsonValue::array();
  for (const AltAccount& a : g_alts.list) {
    list.push_back({{"id", a.id},
                    {"user", a.user},
                    {"memo", a.memo},
                    {"enc", a.enc},
                    {"sid", a.sid},
                    {"at", a.at},
                    {"online", a.online},
                    {"owner", a.owner}});
  }
  // Written in the shape LoadAlts reads back: {"seq": n, "list": [records]}.
  return JsonText(JsonValue{{"seq", g_alts.seq}, {"list", std::move(list)}});
}

std::string& SaveFailure() {
  static std::string failure;
  return failure;
}

bool SaveAlts() {
  std::string& failure = SaveFailure();
  // Cleared on every save, so LastAltsSaveFailure always describes the latest attempt.
  failure.clear();
  return WriteProtectedFile(kAltsFile, AltsPayload(), &failure);
}

const std::string& LastAltsSaveFailure() { return SaveFailure(); }

bool IsOwnAlt(const AltAccount& alt) {
  // An alt with an empty owner matches only while the main user name is empty too.
  return alt.owner == g_main_session.username;
}

void ClaimUnownedAlts() {
  const std::string& owner = g_main_session.username;
  // Nothing is claimed while no main user name is known; the file is rewritten only when some alt
  // changed owner.
  if (owner.empty()) return;
  bool changed = false;
  for (AltAccount& a : g_alts.list) {
    if (!a.owner.empty()) continue;
    a.owner = owner;
    changed = true;
  }
  if (changed) SaveAlts();
}

void SetMainSignedIn(std::string_view username, std::string_view nickname) {
  g_main_session.signed_in = true;
  g_main_session.username = username;
  g_main_session.nickname = nickname;
  // Runs after the name is stored, so unowned alts go to the user now signed in.
  ClaimUnownedAlts();
}

AltAccount* FindAlt(int32_t id) {
  for (AltAccount& a : g_alts.list)
    if (a.id == id && IsOwnAlt(a)) return &a;
  return nullptr;
}

int32_t AltIdForUser(std::string_view user) {
  if (const AltAccount* a = FindByUser(user)) return a->id;
  // Looks ahead without reserving and ignores pending reservations: with seq 4 this answers 5 even
  // if 5 is already reserved.
  return g_alts.seq == kMaxId ? 0 : g_alts.seq + 1;
}

int32_t ReserveAltId(std::string_view user) {
  if (const AltAccount* a = FindByUser(user)) return a->id;
  // A second sign-in for a name already pending shares its id but adds its own entry, so each
  // ReleaseAltId undoes one of them.
  for (const auto& [id, name] : g_alts.pending) {
    if (name != user) continue;
    const int32_t shared = id;  // copied: the push below may move the list
    g_alts.pending.emplace_back(shared, std::string(user));
    return shared;
  }
  // The next id lies above both stored and reserved ids: seq 4 with reserved 6 gives 7.
  int32_t top = std::max(g_alts.seq, g_alts.reserved);
  if (top == kMaxId) return 0;
  g_alts.reserved = top + 1;
  g_alts.pending.emplace_back(g_alts.reserved, std::string(user));
  return g_alts.reserved;
}

bool ReleaseAltId(int32_t id) {
  // The result is true only when no other reservation holds the id and no stored alt of the
  // current owner uses it.
  TakeReservation(id);
  for (const auto& p : g_alts.pending)
    if (p.first == id) return false;
  return FindAlt(id) == nullptr;
}

void UpsertAlt(int32_t id, std::string_view user, std::string_view memo,
               std::string_view password) {
  // Taken before the search, so the reservation ends whether a record is updated or added.
  bool reserved = TakeReservation(id);
  for (AltAccount& a : g_alts.list) {
    // The first own record matching by id or by user name is updated in place; an empty memo or
    // password keeps the old one.
    if ((a.id != id && a.user != user) || !IsOwnAlt(a)) continue;
    a.user = std::string(user);
    if (!memo.empty()) a.memo = std::string(memo);
    if (!password.empty()) a.enc = ProtectPassword(password);
    a.at = Now();
    a.online = 1;
    SaveAlts();
    return;
  }
  AltAccount a;
  // A new record keeps its id when that id is above the sequence or was reserved; otherwise, with
  // seq 5, reserved 7 and an unreserved id 3, it gets 8.
  if (id > g_alts.seq || (reserved && id >= 1)) {
    a.id = id;
  } else {
    // Above every reservation too, so a pending sign-in keeps its id.
    int32_t top = std::max(g_alts.seq, g_alts.reserved);
    if (top == kMaxId) return;  // no id left to hand out
    a.id = top + 1;
  }
  // The sequence is raised to the new id, so later reservations start above it.
  g_alts.seq = std::max(g_alts.seq, a.id);
  a.user = std::string(user);
  a.memo = std::string(memo);
  a.owner = g_main_session.username;
  if (!password.empty()) a.enc = ProtectPassword(password);
  a.at = Now();
  a.online = 1;
  g_alts.list.push_back(std::move(a));
  SaveAlts();
}

void SetAltOnline(int32_t id, bool online, std::string_view user) {
  AltAccount* a = FindAlt(id);
  if (!a) return;
  a->online = online ? 1 : 0;
  if (!user.empty()) a->user = std::string(user);
  // Going online stamps the time; going offline drops the stored session id.
  if (online)
    a->at = Now();
  else
    a->sid.clear();
  SaveAlts();
}

void SetAltSid(int32_t id, std::string_view sid) {
  AltAccount* a = FindAlt(id);
  if (!a) return;
  a->sid = std::string(sid);
  SaveAlts();
}

void RemoveAlt(int32_t id) {
  auto& list = g_alts.list;
  auto it = std::find_if(list.begin(), list.end(), [id](const AltAccount& a) {
    return a.id == id && IsOwnAlt(a);
  });
  // The store is saved even when no own alt had this id.
  if (it != list.end()) list.erase(it);
  SaveAlts();
}

std::string AltPassword(int32_t id) {
  const AltAccount* a = FindAlt(id);
  if (!a) return {};
  // Reverses ProtectPassword: Base64 decoding, then unprotecting.
  return UnprotectBytes(Base64Decode(a->enc));
}

std::filesystem::path AltProfileFolder(int32_t id) {
  // Alt 3, for example, lives in ProgramDir/profiles/alt3.
  return ProgramDir() / "profiles" / ("alt" + IntToString(id));
}

JsonValue AltList() {
  const MainSession& m = g_main_session;
  const int64_t now = Now();
  JsonValue list = JsonValue::array();
  // The main account is always the first row, with id 0; its time is now while signed in and 0,
  // the not-signed-in text, otherwise.
  list.push_back({{"id", 0},
                  {"name", m.signed_in ? m.username : std::string("未登录")},
                  {"memo", "主号"},
                  {"main", 1},
                  {"online", m.signed_in ? 1 : 0},
                  {"at", RelativeTime(m.signed_in ? now : 0, now)},
                  {"wallet", JsonFigure(m.wallet)}});
  for (const AltAccount& a : g_alts.list) {
    if (!IsOwnAlt(a)) continue;
    // Only alts of the current owner are listed, each with wallet 0.
    list.push_back({{"id", a.id},
                    {"name", a.user},
                    {"memo", a.memo},
                    {"main", 0},
                    {"online", a.online},
                    {"at", RelativeTime(a.at, now)},
                    {"wallet", 0}});
  }
  return JsonValue{{"list", std::move(list)}};
}

std::string AltListJson() { return JsonText(AltList()); }

std::string RelativeTime(int64_t t) { return RelativeTime(t, Now()); }

std::string RelativeTime(int64_t t, int64_t now) {
  // A time of 0 or below means the account never signed in.
  if (t <= 0) return "未登录";
  // t > 0 here, so the difference cannot overflow for any sane now.
  int64_t d = now - t;
  // A t in the future gives a negative difference and also lands here.
  if (d < 60) return "刚刚";
  if (d < 3600) return std::to_string(d / 60) + " 分钟前";
  // From one to six days gives a day count, e.g. a difference of 90000 seconds gives "1 天前"; from
  // one hour to one day the clock time of t follows.
  if (d < 604800 && d >= 86400) return std::to_string(d / 86400) + " 天前";
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return "";
  char buf[16];
  // A difference of 7200 seconds prints t's local "HH:MM"; seven days or more prints its "MM-DD".
  if (d < 86400)
    std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
  else
    std::snprintf(buf, sizeof buf, "%02d-%02d", tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

}  // namespace box
