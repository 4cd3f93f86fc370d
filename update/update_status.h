// SPDX-License-Identifier: MIT
// What the lobby's update status line shows, as data. The page words it;
// native code never sends it markup.
#pragma once

#include <cstdint>
#include <string>

namespace box {

struct UpdateStatus {
  enum class State {
    kCheckFailed,  // the version request failed
    kLatest,       // nothing newer
    kFound,        // a newer version, its download about to start
    kNoAddress,    // a newer version without a download address
    kManual,       // a newer version to fetch by hand from `url`
    kDownloading,  // `percent` (or `received` bytes when the size is unknown)
    kFailed,       // the download failed with `message`
    kReady,        // the installer is here and checked
    kNotReady,     // asked to install before the installer was ready
  };

  State state = State::kLatest;
  std::string version;
  int percent = -1;
  uint64_t received = 0;
  std::string url;
  std::string message;
};

// {"state":"<name>",...}: the state's name ("check_failed", "latest",
// "found", "no_address", "manual", "downloading", "failed", "ready",
// "not_ready") and the members that state uses: "version", "percent" or
// "mb" (whole MiB received), "url", "message". Quoted for script.
std::string UpdateStatusJson(const UpdateStatus& status);

}  // namespace box
