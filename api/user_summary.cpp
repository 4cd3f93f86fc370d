// SPDX-License-Identifier: MIT
#include "api/user_summary.h"

#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>

#include "base/crash_log.h"
#include "base/json_text.h"
#include "base/program_dir.h"
#include "base/text.h"
#include "platform/files.h"

namespace box {

std::string FormatNumber(double value) {
  if (!std::isfinite(value)) return "0";
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

std::string UserSummaryJson(const std::string& body) {
  const uint64_t cache_bytes = FolderSize(ProgramDir() / "cache") +
                               FolderSize(ProgramDir() / "profiles");
  const auto cache_mb = static_cast<int32_t>(cache_bytes >> 20);
  const JsonFields f(body);
  return "{\"code\":0"
         ",\"name\":" +
         JsonQuote(f.String("name", "")) +
         ",\"uid\":" + IntToString(f.Int("uid", 0)) +
         ",\"reg_at\":" + JsonQuote(f.String("reg_at", "")) +
         ",\"phone\":" + JsonQuote(f.String("phone", "")) +
         ",\"wallet\":" + FormatNumber(f.Number("wallet", 0)) +
         ",\"recharge\":" + FormatNumber(f.Number("recharge", 0)) +
         ",\"pwd_at\":" + JsonQuote(f.String("pwd_at", "")) +
         ",\"cache_mb\":" + IntToString(cache_mb) +
         ",\"crash_count\":" + IntToString(CrashLogCount()) +
         ",\"crash_last\":" + JsonQuote(LatestCrashStamp()) + "}";
}

}  // namespace box
