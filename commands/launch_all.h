// SPDX-License-Identifier: MIT
// 全部启动: every alt of the main account without an open lobby tab is
// signed in and gets its tab, through the same steps as one alt's 启动
// (AltLaunch), at most two at a time. Main thread only.
#pragma once

#include "base/reply.h"

namespace box {

// How many alt sign-ins run at once.
inline constexpr int kLaunchAllAtOnce = 2;

// "altLaunchAll": answers once, when every sign-in has ended, with the alt
// list (AltListReply) and "failed": [{"id":N,"msg":"…"}], one entry per alt
// whose sign-in failed, with what 启动 would have told the player.
void AltLaunchAll(Reply reply);

}  // namespace box
