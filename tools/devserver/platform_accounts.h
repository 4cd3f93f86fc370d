// SPDX-License-Identifier: MIT
// Accounts and sessions of the dev platform server. Not thread-safe: the
// server guards it with its own mutex.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace box::dev {

// What a test or the built-in set gives to create an account.
struct AccountSpec {
  std::string username;
  std::string password;
  std::string nickname;  // empty: the user name
  double wallet = 0;
  double recharge = 0;
  std::string phone;   // shown masked, e.g. "138****8000"
  std::string reg_at;  // "YYYY-MM-DD hh:mm:ss"; empty: now
  std::string pwd_at;  // "YYYY-MM-DD"; empty: today
};

struct Account {
  int uid = 0;
  std::string username;
  std::string nickname;
  std::string password_hash;  // libsodium crypto_pwhash_str text
  double wallet = 0;
  double recharge = 0;
  std::string phone;
  std::string reg_at;
  std::string pwd_at;
};

struct Session {
  std::string username;  // empty: not signed in (a captcha-only session)
  std::string captcha;   // text of the last captcha issued; empty: none
  std::chrono::system_clock::time_point expires;
};

class AccountStore {
 public:
  using Clock = std::chrono::system_clock;

  AccountStore();  // holds the built-in test accounts

  // Creates or replaces the account of details.username.
  const Account& Upsert(const AccountSpec& details);
  bool SetPassword(const std::string& username, const std::string& password);
  const Account* Find(const std::string& username) const;
  Account* Find(const std::string& username);
  bool CheckPassword(const std::string& username,
                     const std::string& password) const;

  // Sessions are keyed by a random id (the VAVAZO cookie value).
  std::string OpenSession(const std::string& username);
  // The live (known and unexpired) session of sid, or null.
  Session* FindSession(const std::string& sid);
  void EndSession(const std::string& sid);
  void ExpireSession(const std::string& sid);
  void ExpireSessionsOf(const std::string& username);
  void ExpireAllSessions();
  void set_session_lifetime(std::chrono::seconds lifetime) {
    lifetime_ = lifetime;
  }

  static std::string FormatNow(const char* format);

 private:
  void DropExpired();

  std::map<std::string, Account> accounts_;
  std::map<std::string, Session> sessions_;
  std::chrono::seconds lifetime_ = std::chrono::hours(24);
  int next_uid_ = 10001;
};

// Built-in accounts created at start.
std::vector<AccountSpec> BuiltInAccounts();

}  // namespace box::dev
