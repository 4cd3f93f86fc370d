// SPDX-License-Identifier: MIT
// The world of the API tests: one engine (offscreen), one program folder and
// per-user folders in a temporary folder, the run log, and the dev platform
// server on a loopback port. Each test starts from fresh local state and
// empty cookie stores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QNetworkCookie>

#include "base/reply.h"
#include "tests/support/answers.h"
#include "tests/support/wait.h"
#include "tools/devserver/platform_server.h"

class QWebEngineProfile;

namespace box::test {

// What a page is answered when the platform cannot be reached (the sign-in
// adds advice) or answers something that is not its reply.
inline const std::string kNoConnection = ErrorReply("无法连接服务器");
inline const std::string kNoConnectionCheck =
    ErrorReply("无法连接服务器，请检查网络");
inline const std::string kBadReply = ErrorReply("服务器返回异常");

// The server every test talks to (g_site.api_base points at it).
dev::PlatformServer& Server();

// Empties the run log.
void ResetRunLog();
// Everything the run log holds now.
std::string RunLog();
// Number of run-log lines equal to `line`.
int CountLogLines(const std::string& line);

// The cookies a profile's store holds, as its signals report them.
class StoreView {
 public:
  explicit StoreView(QWebEngineProfile* profile);
  ~StoreView();
  StoreView(const StoreView&) = delete;
  StoreView& operator=(const StoreView&) = delete;

  // Value of cookie `name` that the store holds; empty when none.
  std::string Value(const std::string& name) const;
  bool Has(const std::string& name) const { return Find(name) != nullptr; }
  const QNetworkCookie* Find(const std::string& name) const;
  // Waits until every operation handed to the store before this call has
  // been carried out and reported.
  bool Sync();

 private:
  struct Impl;
  Impl* impl_;
};

// Cookie `name` as the account's API requests would send it to ApiUrl("/"):
// the value from the account's cookie jar, empty when none.
std::string JarValue(QWebEngineProfile* profile, const std::string& name);

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Empties the store and the API jar of the account whose profile this is.
  static void ResetCookies(QWebEngineProfile* profile);
};

}  // namespace box::test
