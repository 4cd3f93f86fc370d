// SPDX-License-Identifier: MIT
// Hibernation of alt tabs the player does not look at: an alt's lobby tab
// hidden for the preference's number of minutes is frozen and then
// discarded by the engine (its browser, title and tab stay), and loads
// again when shown. Never the main account's tab, the tab on screen, game
// or other windows, nor a page playing sound. Main thread only.
#pragma once

#include <cstdint>

namespace box {

class FrameWindow;
class BrowserPage;

// Starts the periodic check, once; called when an alt tab arrives.
void WatchForHibernation();
// How long an alt tab stays hidden before it hibernates, in ms; 0: never.
int64_t HibernateAfterMs();
// One pass of the check: hibernates every alt tab that is due.
void HibernateDueTabs();
// The hibernation and the waking of one alt tab: the run log says so and
// the lobby pages show the tab's sleeping mark, or take it away.
void HibernateTab(int32_t alt, BrowserPage* page);
void WakeTab(FrameWindow* window, int32_t alt, BrowserPage* page);
// Replaces the preference (minutes) by ms, and checks ten times as often;
// a negative value goes back to the preference.
void SetHibernateAfterForTest(int64_t ms);

}  // namespace box
