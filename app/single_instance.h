// SPDX-License-Identifier: MIT
// One running box per data folder. The first start locks a file beside the
// saved files for its whole life and listens on a local socket; a later
// start finds the lock held, asks the running box over the socket to bring
// its front window forward, and ends. The system lets go of the lock when
// the box ends, crashed or not. The lock, not the socket, decides: a start
// that cannot reach the socket (another runtime folder, a remote shell)
// still ends without touching the saved files.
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

// The lock file, in the data folder beside prefs.dat.
inline constexpr char kInstanceLockName[] = "instance.lock";

// The folder for the hand-over socket: $XDG_RUNTIME_DIR when it is an
// absolute path to this user's own folder that no one else may write in,
// else the data folder's "run" (made 0700). Empty when neither can be used;
// `refused` (when given) is set to why $XDG_RUNTIME_DIR was passed over,
// empty when it was used or is not set.
std::filesystem::path InstanceFolder(std::string* refused = nullptr);

// "vemobox-" + the file-name-safe site code (else spid, else "box") + "-" +
// the user id: the socket is this + ".sock".
std::string InstanceName();

// Takes the lock, or hands over to the box that holds it. Before the
// application object exists and before anything is read from the data
// folder; main thread only. With kFirst the lock is held until the process
// ends.
InstanceClaim ClaimSingleInstance();

// Once the application object exists (kFirst only): listens for later
// starts and calls `bring_forward` for each one that asks; it returns the
// key of the window it brought forward (empty for none), for the run log.
void ListenForLaterStarts(std::function<std::string()> bring_forward);

}  // namespace box
