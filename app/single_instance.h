// SPDX-License-Identifier: MIT
// One running box per site and user. The first start holds a lock file and
// listens on a local socket, both in the user's runtime folder; a later
// start finds the lock held, asks the running box over the socket to bring
// its front window forward, and ends. A crashed box leaves a lock whose
// owner is gone, which the next start takes over.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace box {

enum class InstanceClaim {
  kFirst,       // this process is the box (or no lock could be made at all)
  kHandedOver,  // another box runs and has brought its window forward
  kNoAnswer,    // another box holds the lock but did not answer in time
};

// The folder for the lock and socket: $XDG_RUNTIME_DIR when it is an
// absolute folder, else /tmp/vemobox-<uid> (made 0700; refused when it is
// not this user's own private folder). Empty when neither can be used.
std::filesystem::path InstanceFolder();

// "vemobox-" + the file-name-safe site code (else spid, else "box") + "-" +
// the user id: the lock is this + ".lock", the socket this + ".sock".
std::string InstanceName();

// Takes the lock, or hands over to the box that holds it. Before the
// application object exists; main thread only. With kFirst the lock is held
// until the process ends.
InstanceClaim ClaimSingleInstance();

// Once the application object exists (kFirst only): listens for later
// starts and calls `bring_forward` for each one that asks; it returns the
// key of the window it brought forward (empty for none), for the run log.
void ListenForLaterStarts(std::function<std::string()> bring_forward);

}  // namespace box
