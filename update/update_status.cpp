// SPDX-License-Identifier: MIT
#include "update/update_status.h"

#include "base/json_text.h"

namespace box {

namespace {

// These names are what the page matches on; they must stay equal to the list in update_status.h.
const char* StateName(UpdateStatus::State state) {
  using State = UpdateStatus::State;
  switch (state) {
    case State::kCheckFailed:
      return "check_failed";
    case State::kLatest:
      return "latest";
    case State::kFound:
      return "found";
    case State::kNoAddress:
      return "no_address";
    case State::kManual:
      return "manual";
    case State::kDownloading:
      return "downloading";
    case State::kFailed:
      return "failed";
    case State::kReady:
      return "ready";
    case State::kNotReady:
      return "not_ready";
  }
  // Every enumerator returns inside the switch, so this fallback is reached only for a value
  // outside the enum.
  return "latest";
}

}  // namespace

std::string UpdateStatusJson(const UpdateStatus& status) {
  using State = UpdateStatus::State;
  JsonValue json = {{"state", StateName(status.state)}};
  // Each state adds only the members it uses. kCheckFailed, kLatest and kNotReady send the state
  // name alone.
  switch (status.state) {
    case State::kFound:
    case State::kNoAddress:
    case State::kReady:
      json["version"] = status.version;
      break;
    case State::kManual:
      json["version"] = status.version;
      json["url"] = status.url;
      break;
    case State::kDownloading:
      json["version"] = status.version;
      if (status.percent >= 0) {
        json["percent"] = status.percent;
      } else {
        // A percent of -1 means the size is unknown, so whole MiB are sent instead: 3,500,000
        // bytes divided by 1,048,576 gives 3.
        json["mb"] = status.received / 1048576;
      }
      break;
    case State::kFailed:
      json["message"] = status.message;
      break;
    default:
      break;
  }
  return JsonTextForScript(json);
}

}  // namespace box
