// SPDX-License-Identifier: MIT
// What belongs to this user alone: folders no one else can write in, and a
// lock file that this process holds until it ends. Neither logs.
#pragma once

#include <filesystem>
#include <string>

namespace box::platform {

// Why the folder cannot be trusted with this user's sockets and locks:
// empty when it is a folder (not a link to one) owned by this user that
// neither its group nor others may write in; else a short reason for the
// run log ("missing", "a link", "not a folder", "owned by user 1001",
// "others may write in it").
std::string PrivateFolderProblem(const std::filesystem::path& path);

// Makes the folder 0700 (its parent must exist), or narrows an existing one
// of this user's to 0700. Returns PrivateFolderProblem afterwards: a link or
// someone else's folder in its place is refused and left as it is.
std::string MakePrivateFolder(const std::filesystem::path& path);

enum class ProcessLock {
  kHeld,    // this process holds it from now until it ends
  kTaken,   // another process holds it
  kFailed,  // it cannot be made or locked; errno says why
};

// Opens the regular file at `path` (created 0600; never through a link,
// never waiting on a FIFO) and locks it exclusively without waiting. The
// system lets go when the process ends, however it ends; no process the box
// starts inherits it. Main thread only.
ProcessLock HoldLockForProcessLife(const std::filesystem::path& path);

}  // namespace box::platform
