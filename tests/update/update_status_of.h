// SPDX-License-Identifier: MIT
// An update status with just the members a test case sets, written
// UpdateStatusOf(State::kReady).Version("1.0.1"). It converts to the status
// and to its JSON as LobbyUpdateStatus sends it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "update/update_status.h"

namespace box::test {

class UpdateStatusOf {
 public:
  explicit UpdateStatusOf(UpdateStatus::State state) { status_.state = state; }
  UpdateStatusOf& Version(std::string v) {
    status_.version = std::move(v);
    return *this;
  }
  UpdateStatusOf& Percent(int p) {
    status_.percent = p;
    return *this;
  }
  UpdateStatusOf& Received(uint64_t r) {
    status_.received = r;
    return *this;
  }
  UpdateStatusOf& Url(std::string u) {
    status_.url = std::move(u);
    return *this;
  }
  UpdateStatusOf& Message(std::string m) {
    status_.message = std::move(m);
    return *this;
  }
  operator UpdateStatus() const { return status_; }
  operator std::string() const { return UpdateStatusJson(status_); }

 private:
  UpdateStatus status_;
};

}  // namespace box::test
