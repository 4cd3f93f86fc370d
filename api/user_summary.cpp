// SPDX-License-Identifier: MIT
#include "api/user_summary.h"

#include <cstdint>

#include "base/crash_log.h"
#include "base/json_text.h"
#include "base/program_dir.h"
#include "platform/files.h"

namespace box {

std::string UserSummaryJson(const std::string& body) {
  // The two folders are added in bytes before rounding, so their parts below 1 MiB still count
  // toward the total.
  const uint64_t cache_bytes = FolderSize(ProgramDir() / "cache") +
                               FolderSize(ProgramDir() / "profiles");
  // Shifting by 20 divides by 1 MiB and drops the rest: 3,670,016 bytes (3.5 MiB) gives 3.
  const auto cache_mb = static_cast<int32_t>(cache_bytes >> 20);
  const JsonFields f(body);
  // crash_count and crash_last come from the local crash log, not from the reply body.
  return JsonText(JsonValue{{"code", 0},
                            {"name", f.String("name", "")},
                            {"uid", f.Int("uid", 0)},
                            {"reg_at", f.String("reg_at", "")},
                            {"phone", f.String("phone", "")},
                            {"wallet", JsonFigure(f.Number("wallet", 0))},
                            {"recharge", JsonFigure(f.Number("recharge", 0))},
                            {"pwd_at", f.String("pwd_at", "")},
                            {"cache_mb", cache_mb},
                            {"crash_count", CrashLogCount()},
                            {"crash_last", LatestCrashStamp()}});
}

}  // namespace box
