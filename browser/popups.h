// SPDX-License-Identifier: MIT
// Pages that pages opened as windows of their own (window.open, target
// links). They get a plain top-level view and no bridge, stay out of the
// registry's table, and close with the page that opened them. Main thread
// only.
#pragma once

#include <cstdint>

class QWebEngineProfile;
class QWebEngineView;

namespace box {

class BrowserPage;

// Windows a page may have open at once that it opened itself (window.open,
// target links); each needs the player's click, and an http(s) address.
inline constexpr int kMaxPopupsPerPage = 4;

// A new popup of `opener` in `profile`, shown; the engine loads the page
// the opener asked for into its page.
QWebEngineView* OpenPopup(QWebEngineProfile* profile, BrowserPage* opener);
// Popups of one page that are still open.
int OpenPopupsOf(const BrowserPage* opener);
// Closes the popups of one page; when it goes.
void ClosePopupsOf(const BrowserPage* opener);

// Closes the pages opened by pages as windows of their own; at shutdown.
void ClosePopups();
// Closes those that pages of one account opened (0: the main account), when
// it signs out or is removed.
void CloseAccountPopups(int32_t alt);

}  // namespace box
