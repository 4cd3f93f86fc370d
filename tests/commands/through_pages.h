// SPDX-License-Identifier: MIT
// The account steps a player takes through the box's own pages, by input as
// a player gives it (see tests/support/page_input.h), against the dev
// platform server. Main thread only.
#pragma once

#include <QString>

namespace box {
class BrowserPage;
}  // namespace box

namespace box::test {

// Signs in through the sign-in window; the main account's lobby page, null
// when a step failed.
BrowserPage* SignInThroughPage(const QString& user, const QString& password);
// Adds an alt through the add-alt window opened from the lobby page; true
// once that window has closed.
bool AddAltThroughPage(BrowserPage* lobby, const QString& user,
                       const QString& password);
// Signs the main account out from its lobby page, confirming the dialog;
// true once the sign-in window has taken the lobby's place.
bool SignOutThroughPage(BrowserPage* lobby);

}  // namespace box::test
