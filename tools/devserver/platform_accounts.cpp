// SPDX-License-Identifier: MIT
#include "tools/devserver/platform_accounts.h"

#include <sodium.h>

#include <ctime>
#include <stdexcept>

namespace box::dev {
namespace {

// Salted Argon2id with the library's lowest cost: this store lives only in a
// development server's memory, and tests create many servers.
std::string HashPassword(const std::string& password) {
  // The buffer is crypto_pwhash_STRBYTES long because the encoded result is a NUL-terminated
  // string that carries its own salt and cost settings, so crypto_pwhash_str_verify later needs
  // nothing but this string.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_MIN,
                        crypto_pwhash_MEMLIMIT_MIN) != 0) {
    // A failed hash is reported by exception instead of returning an empty hash, so Upsert and
    // SetPassword never store an unusable hash.
    throw std::runtime_error("password hashing failed");
  }
  return out;
}

std::string RandomSid() {
  // 16 random bytes become 32 hex characters; the extra byte in the 33-byte buffer is the
  // terminator that sodium_bin2hex writes.
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace

// The constructor upserts these specs in order, so they get uids 10001 to 10006 in the order
// listed. Accounts with an empty phone keep it empty.
std::vector<AccountSpec> BuiltInAccounts() {
  return {
      {"alice", "alice123", "爱丽丝", 12.5, 100, "13812348000",
       "2025-03-02 10:11:12", "2026-10-01"},
      {"bob2", "bob12345", "阿宝", 0, 0, "13900001234", "2025-06-18 21:40:05",
       "2026-06-18"},
      {"carol", "carol123", "卡萝", 88, 648, "13698765432",
       "2024-11-11 11:11:11", "2026-08-20"},
      {"xiao01", "xiao0101", "小号一", 0, 0, "", "2026-01-05 09:00:00",
       "2026-01-05"},
      {"xiao02", "xiao0202", "小号二", 3, 6, "", "2026-01-05 09:01:00",
       "2026-01-05"},
      {"xiao03", "xiao0303", "小号三", 0, 30, "", "2026-01-05 09:02:00",
       "2026-01-05"},
  };
}

AccountStore::AccountStore() {
  // libsodium must be initialised before randombytes_buf and crypto_pwhash_str are used. It
  // returns 1 when already initialised, which is not below 0, so a process can build many stores.
  if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
  // Each built-in account is hashed here, so construction time grows with the list.
  for (const auto& details : BuiltInAccounts()) Upsert(details);
}

// localtime_r gives local time. strftime returns 0 when the text does not fit in 64 bytes, and the
// result is then an empty string.
std::string AccountStore::FormatNow(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

const Account& AccountStore::Upsert(const AccountSpec& details) {
  // operator[] creates a default Account with uid 0 for a new name. An existing name keeps its uid
  // while every other field is overwritten.
  Account& a = accounts_[details.username];
  // next_uid_ starts at 10001, so the first account created gets uid 10001.
  if (a.uid == 0) a.uid = next_uid_++;
  a.username = details.username;
  a.nickname = details.nickname.empty() ? details.username : details.nickname;
  a.password_hash = HashPassword(details.password);
  a.wallet = details.wallet;
  a.recharge = details.recharge;
  // Only 11-character phones are masked, and only the masked form is kept. For example,
  // "12345678901" becomes "123" + "****" + "8901".
  a.phone = details.phone.size() == 11
                ? details.phone.substr(0, 3) + "****" + details.phone.substr(7)
                : details.phone;
  // Empty timestamps take the current local time, as a full timestamp here and a date alone for
  // pwd_at.
  a.reg_at =
      details.reg_at.empty() ? FormatNow("%Y-%m-%d %H:%M:%S") : details.reg_at;
  a.pwd_at = details.pwd_at.empty() ? FormatNow("%Y-%m-%d") : details.pwd_at;
  return a;
}

bool AccountStore::SetPassword(const std::string& username,
                               const std::string& password) {
  Account* a = Find(username);
  if (!a) return false;
  a->password_hash = HashPassword(password);
  // Changing a password also moves pwd_at to today's local date.
  a->pwd_at = FormatNow("%Y-%m-%d");
  return true;
}

// Both Find overloads return a pointer into the std::map. Inserting other keys does not move map
// nodes, so the pointer stays valid across later Upserts.
const Account* AccountStore::Find(const std::string& username) const {
  auto it = accounts_.find(username);
  return it == accounts_.end() ? nullptr : &it->second;
}

Account* AccountStore::Find(const std::string& username) {
  auto it = accounts_.find(username);
  return it == accounts_.end() ? nullptr : &it->second;
}

bool AccountStore::CheckPassword(const std::string& username,
                                 const std::string& password) const {
  const Account* a = Find(username);
  // An unknown user short-circuits to false without running the hash check.
  // crypto_pwhash_str_verify returns 0 only on a match.
  return a && crypto_pwhash_str_verify(a->password_hash.c_str(),
                                       password.data(), password.size()) == 0;
}

std::string AccountStore::OpenSession(const std::string& username) {
  // Expired entries are only removed here, so the map stays small without FindSession ever erasing
  // anything.
  DropExpired();
  std::string sid = RandomSid();
  // A new session starts with no captcha and expires lifetime_ from now, which is 24 hours unless
  // set_session_lifetime changed it.
  sessions_[sid] = Session{username, {}, Clock::now() + lifetime_};
  return sid;
}

Session* AccountStore::FindSession(const std::string& sid) {
  auto it = sessions_.find(sid);
  // Because the test is `<=`, a session whose expiry equals the current time already counts as
  // gone, the same as an unknown id.
  if (it == sessions_.end() || it->second.expires <= Clock::now()) {
    return nullptr;
  }
  return &it->second;
}

// Erasing an unknown id does nothing.
void AccountStore::EndSession(const std::string& sid) { sessions_.erase(sid); }

void AccountStore::ExpireSession(const std::string& sid) {
  auto it = sessions_.find(sid);
  // time_point::min() makes FindSession reject the session at once. Unlike EndSession, the entry
  // stays in the map until the next DropExpired.
  if (it != sessions_.end()) it->second.expires = Clock::time_point::min();
}

void AccountStore::ExpireSessionsOf(const std::string& username) {
  if (username.empty()) return;  // captcha-only sessions have no account
  // Every session of the user is expired, so sign-ins from several clients all end together.
  for (auto& [sid, session] : sessions_) {
    if (session.username == username) {
      session.expires = Clock::time_point::min();
    }
  }
}

// Captcha-only sessions are expired too, so any stored captcha stops working.
void AccountStore::ExpireAllSessions() {
  for (auto& [sid, session] : sessions_) {
    session.expires = Clock::time_point::min();
  }
}

void AccountStore::DropExpired() {
  // An unknown session and an expired one are answered alike, so expired
  // entries can go.
  const auto now = Clock::now();
  // This is the C++20 std::erase_if overload for maps; it removes each entry whose expiry is at or
  // before the single `now` taken above.
  std::erase_if(sessions_,
                [&](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace box::dev
