// SPDX-License-Identifier: MIT
// The background download of an installer into the update folder: written to
// "setup.exe.part", resumed from there after an interruption when the server
// allows ranges, never past its announced size; once all bytes are in, the
// part is handed over (installer_handover.h): checked against its signature,
// and only then renamed to "setup.exe" and recorded as the pending update.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace box {

// How a download ended; the commands layer words a failure for the status
// line.
struct DownloadEnd {
  enum class Error {
    kNone,          // the installer is here and checked
    kNetworkLost,   // the connection dropped or stalled, or no server answered
    kTooLarge,      // the file would grow past its allowed size
    kUnwritable,    // the update folder could not be written
    kBadSignature,  // the installer does not match its signature, or none
                    // could be checked
    kHttpStatus,    // the server refused with `http_status`
  };
  Error error = Error::kNone;
  int http_status = 0;  // set with kHttpStatus
  bool ok() const { return error == Error::kNone; }
};
using DownloadDone = std::function<void(const DownloadEnd& end)>;
// percent: 0..100, or -1 when the size is not announced; received and total
// count the whole file (a resumed part included); total -1 when unknown.
using DownloadProgress =
    std::function<void(int percent, uint64_t received, int64_t total)>;

// Starts the download. An empty url or version or a missing `done` starts
// nothing. `sig` is checked with the site's update key once all bytes are in.
// `size`: the installer's size as the version reply announces it, 0 when it
// does not; the file may not grow past it (or past kMaxInstallerBytes).
void DownloadInstaller(const std::string& url, const std::string& version,
                       const std::string& sig, DownloadDone done,
                       DownloadProgress progress, uint64_t size = 0);

// Time-outs of a download: nothing arriving for `silence_ms` (as long as an
// API request waits), or fewer than `min_bytes_per_second` on average over
// `window_ms`, ends it as a dropped network (kNetworkLost). Its part stays, and
// the next check continues it. Bytes held back while the part file catches
// up do not count against the server.
struct DownloadTimeouts {
  int silence_ms = 30 * 1000;
  int window_ms = 30 * 1000;
  int min_bytes_per_second = 1024;
};
const DownloadTimeouts& CurrentDownloadTimeouts();
// Shorter time-outs for tests; downloads started afterwards use them.
void SetDownloadTimeoutsForTest(const DownloadTimeouts& timeouts);

// Largest installer taken when the version reply announces no size.
constexpr uint64_t kMaxInstallerBytes = uint64_t{512} << 20;

// Downloads must end above this size (4 MiB) to count.
constexpr uint64_t kMinInstallerBytes = 4194304;

}  // namespace box
