// SPDX-License-Identifier: MIT
// Nothing lost on a restart: the open alt tabs and game windows are kept in
// the record of state/open_games.h as they change, and the start signed in
// through the stored session opens them again, each in its own account,
// within the game-window limit. Main thread only.
#pragma once

namespace box {

// Reads the last run's record and starts keeping this run's: from now on
// every change of the windows while the main account is signed in is
// written (a burst of moves once). Called once before the start-up probe.
void WatchOpenGames();

// The start-up probe signed the main account in: opens the last run's alt
// tabs and game windows when that run crashed, was killed or restarted into
// an update, or quit normally with the restore setting on. An alt whose
// session has expired comes back as its tab, signed out, without its games.
void RestoreOpenGames();

// The run restarts into an update: the record says so, so that the next
// start opens the games whatever the setting.
void NoteUpdateRestart();

// The run ends normally (the event loop has returned).
void NoteNormalQuit();

// Forgets what WatchOpenGames read and kept; tests only.
void ForgetOpenGamesWatch();

}  // namespace box
