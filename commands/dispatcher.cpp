// SPDX-License-Identifier: MIT
#include "commands/dispatcher.h"

#include "api/reply.h"

namespace box {

void DispatchCommand(const std::string& command, const std::string&,
                     FrameWindow*, int32_t, BridgeReply reply) {
  // No command is known yet: each is answered as not implemented.
  if (reply) reply(false, ErrorReply("未实现：" + command));
}

}  // namespace box
