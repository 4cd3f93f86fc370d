// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include "app/crash_log.h"
#include "app/run_log.h"
#include "platform/message_box.h"
#include "state/site_config.h"

namespace box {

std::optional<std::string> DumpConfigPath(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--dump-config") continue;
    return std::string(i + 1 < argc ? argv[i + 1] : "config.dump.txt");
  }
  return std::nullopt;
}

bool HasTypeSwitch(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--type=")) return true;
  }
  return false;
}

void WriteStartLines() {
  LogLine(std::string(46, '='));
  LogLine("[box] start  site=" + g_site.site + "  api=" + g_site.api_base);
  LogLine("[box] cef=" + std::string(kCefVersion));
}

bool CheckSiteConfig() {
  if (!g_site.api_base.empty()) return true;
  LogLine("[box] FATAL: 内嵌代理配置为空");
  platform::ShowErrorBox(
      "代理配置缺失，请确认 agents/<代理>.json 已编译进程序。", kBoxCaption);
  return false;
}

}  // namespace box
