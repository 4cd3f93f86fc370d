// SPDX-License-Identifier: MIT
// The answer to one page call through vemoHost.call.
#pragma once

#include <functional>
#include <string>

namespace box {

// Copyable; call it once, on the main thread, with the ok flag and the reply
// text (UTF-8, by convention JSON). It holds the calling page weakly: a page
// that has gone away simply receives nothing.
using BridgeReply = std::function<void(bool ok, const std::string& data)>;

}  // namespace box
