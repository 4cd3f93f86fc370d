// SPDX-License-Identifier: MIT
#include "update/update_check.h"

#include "api/reply.h"

namespace box {

void CheckForUpdate(int32_t, UpdateReply reply) {
  if (reply) reply(true, ErrorReply("无法连接服务器"));
}

void StartUpdateDownload(const std::string&, const std::string&,
                         const std::string&) {}

bool UpdateDownloading() { return false; }

}  // namespace box
