// SPDX-License-Identifier: MIT
// Linked into the test builds of di_rar only (never into the shipped one):
// with BOX_TEST_API_PORT=n in its environment, the program's api_base and
// site_url on 127.0.0.1 go to port n, so that a test can run the real box
// against a dev platform server on a port it chose at run time. Addresses
// on any other host stay as compiled; a value that is not a port changes
// nothing.
#include <cstdlib>
#include <string>
#include <string_view>

#include "state/site_config.h"

namespace box::test {
namespace {

constexpr char kPortVariable[] = "BOX_TEST_API_PORT";
constexpr std::string_view kLoopback = "http://127.0.0.1";

// The port of the variable as text, or "" when it is unset or not a port.
std::string PortFromEnvironment() {
  const char* value = std::getenv(kPortVariable);
  if (!value) return "";
  const std::string_view text(value);
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return "";
  const int port = std::atoi(value);
  return port > 0 && port <= 65535 ? std::string(text) : "";
}

// "http://127.0.0.1[:old][/rest]" with the port replaced; any other
// address unchanged.
std::string OnPort(const std::string& url, const std::string& port) {
  if (!url.starts_with(kLoopback)) return url;
  size_t rest = kLoopback.size();
  if (rest < url.size() && url[rest] == ':') {
    rest = url.find_first_not_of("0123456789", rest + 1);
    if (rest == std::string::npos) rest = url.size();
  }
  if (rest < url.size() && url[rest] != '/') return url;
  return std::string(kLoopback) + ":" + port + url.substr(rest);
}

void UseTestPort(SiteConfig& site) {
  const std::string port = PortFromEnvironment();
  if (port.empty()) return;
  site.api_base = OnPort(site.api_base, port);
  site.site_url = OnPort(site.site_url, port);
}

[[maybe_unused]] const bool kSet = (SetSiteAdjuster(&UseTestPort), true);

}  // namespace
}  // namespace box::test
