// SPDX-License-Identifier: MIT
#include "platform/process_info.h"

#include <unistd.h>

namespace box::platform {

std::string ExecutablePath() {
  char buf[4096];
  // readlink adds no terminating NUL; failure or an empty result gives an empty string.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace box::platform
