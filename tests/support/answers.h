// SPDX-License-Identifier: MIT
// What a call was answered: hand Sink() to whatever answers through a Reply,
// then wait for the answers and read them.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/reply.h"
#include "tests/support/wait.h"

namespace box::test {

struct Answers {
  // Every answer, in order: {ok, data}.
  std::vector<std::pair<bool, std::string>> list;

  // A reply that adds to the list; the object must outlive its calls.
  Reply Sink() {
    return [this](bool ok, const std::string& data) {
      list.emplace_back(ok, data);
    };
  }
  // Waits (running the event loop) for the first answer; true once it came.
  bool Wait(std::chrono::milliseconds limit = kWaitLimit) {
    return WaitUntil([this] { return !list.empty(); }, limit);
  }
  // The first answer.
  bool ok() const { return list.at(0).first; }
  const std::string& data() const { return list.at(0).second; }
};

}  // namespace box::test
