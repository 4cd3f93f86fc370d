// SPDX-License-Identifier: MIT
// The box's own pages: their addresses and the alts' lobby tabs.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace box {

class FrameWindow;

// "file://" + ProgramDir/ui/page + fragment. In the path only "%", "#" and
// "?" are percent-encoded (they would end or alter the path); spaces and
// other characters stay as they are. The fragment is added unchanged.
std::string PageUrl(const std::string& page, const std::string& fragment);

// Shows alt's lobby page in the tabbed lobby window, creating its browser
// (signed in with the alt's stored session) on first use.
void OpenAltLobbyTab(FrameWindow* lobby, int32_t alt);
// Loads alt's lobby page again when it is open, so that after a new sign-in
// it shows the alt's account instead of an expired session.
void ReloadAltLobbyPage(int32_t alt);

}  // namespace box
