// SPDX-License-Identifier: MIT
// The alt accounts (extra game accounts) kept in the protected file
// alts.dat, and the main account's signed-in state shown beside them.
// Everything here runs on the main thread; every change is saved at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"

namespace box {

struct AltAccount {
  int32_t id = 0;
  std::string user;
  std::string memo;
  std::string enc;  // Base64Encode(ProtectBytes(password)); empty = none
  int64_t at = 0;   // last successful sign-in, seconds since 1970; 0 = never
  int32_t online = 0;
  std::string sid;  // the alt's VAVAZO session id; empty when signed out
  // User name of the main account that added the alt; empty in files
  // written before alts had owners (claimed by the next main sign-in).
  std::string owner;
};

struct AltStore {
  std::vector<AltAccount> list;  // insertion (file) order
  int32_t seq = 0;               // highest id known; ids are never reused
  // Not saved: ids handed out by ReserveAltId whose sign-in has not been
  // stored yet (with the user names they went to; one entry per sign-in in
  // flight), and the highest id ever handed out that way.
  std::vector<std::pair<int32_t, std::string>> pending;
  int32_t reserved = 0;
};

struct MainSession {
  bool signed_in = false;
  std::string username;
  std::string nickname;
  double wallet = 0;
};

extern AltStore g_alts;
extern MainSession g_main_session;

// Alts belong to the main account that added them: every operation below
// sees only the alts whose owner is MainSession's username (with no main
// account, the alts without an owner). The others stay in the file.
bool IsOwnAlt(const AltAccount& alt);
// Gives the alts without an owner to the signed-in main account and saves;
// called when a main account signs in.
void ClaimUnownedAlts();
// A main account has signed in (or its stored session was accepted): it
// becomes MainSession's, as `username` shown as `nickname`, and claims the
// alts without an owner.
void SetMainSignedIn(std::string_view username, std::string_view nickname);

// Empties the store and reads alts.dat; an unreadable file leaves it empty.
void LoadAlts();
// Writes {"seq":N,"list":[…]} to alts.dat; false when that failed (the
// run log has the reason, LastAltsSaveFailure the player's text).
bool SaveAlts();
// Why the last SaveAlts failed, as told to the player after "保存失败：";
// empty when it worked.
const std::string& LastAltsSaveFailure();
// The alts.dat payload for the current store.
std::string AltsPayload();

// The first alt with this id; nullptr when none. Valid until the next change.
AltAccount* FindAlt(int32_t id);
// The id of the alt with this user name, else seq + 1 (nothing reserved).
int32_t AltIdForUser(std::string_view user);
// For sign-ins of new alts that may overlap: the id of the alt with this
// user name, else the id already reserved for this name, else a new id that
// no one else is given (above seq and every earlier reservation). Kept in
// memory only; UpsertAlt with a reserved id stores the alt under that id.
// 0 when no id is left (the store is at the largest id). Every call that
// gets a reserved id holds one share of it until UpsertAlt or ReleaseAltId.
int32_t ReserveAltId(std::string_view user);
// Gives back one share of id's reservation (a sign-in that failed). True
// when no sign-in holds it any more and no stored alt has that id: its
// profile then belongs to no one.
bool ReleaseAltId(int32_t id);

// Updates the first alt matching id or user (user, memo when not empty,
// password when not empty, at = now, online = 1) or appends a new one.
void UpsertAlt(int32_t id, std::string_view user, std::string_view memo,
               std::string_view password);
// online: at = now; offline: sid emptied. user replaces the name when not
// empty. Nothing happens (no save) for an unknown id.
void SetAltOnline(int32_t id, bool online, std::string_view user);
// Nothing happens (no save) for an unknown id.
void SetAltSid(int32_t id, std::string_view sid);
// Removes the first alt with this id and saves (also when none matched);
// seq is kept so the id is never handed out again.
void RemoveAlt(int32_t id);
// The stored password in clear; empty when none or it cannot be unprotected.
std::string AltPassword(int32_t id);

// ProgramDir()/profiles/altN: the alt's browser profile folder.
std::filesystem::path AltProfileFolder(int32_t id);

// {"list":[main row, alt rows…]} for the lobby page; AltListJson is its
// text.
JsonValue AltList();
std::string AltListJson();

// "未登录", "刚刚", "N 分钟前", "HH:MM", "N 天前" or "MM-DD" (local time).
std::string RelativeTime(int64_t t);
std::string RelativeTime(int64_t t, int64_t now);

}  // namespace box
