// SPDX-License-Identifier: MIT
// The pace of game windows. A game window that is not the active window
// (behind another window, minimized, hidden) draws a few frames a second
// while its game runs on; the active one draws at the full rate. With the
// preference sound_focus on, only the active game window plays sound: the
// others are muted inside their pages, their band's mute mark unchanged.
// Each game plays at the picture quality the player chose for its game id
// (画质 in the band); under 自动, the default, the page's pace script lowers
// and raises it with the movie's frame rate. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class QHBoxLayout;
class QToolButton;
class QWebEnginePage;
class QWidget;

namespace box {

class BrowserPage;
class FrameWindow;

// The picture quality of a game: "high", "medium", "low", or "" for
// automatic.
std::string GameQuality(int32_t game_id);
// Keeps the quality for the game id ("" for automatic) and saves it; false
// when the save failed (the run log has the reason).
bool SetGameQuality(int32_t game_id, const std::string& quality);

// Gives a game window's page its pace script, with the game's quality;
// before the page's first load.
void InstallGamePace(QWebEnginePage* page, int32_t game_id);
// Starts following which window is active, once, and sets the pace of the
// game window's page now and after each of its loads.
void WatchGamePace(FrameWindow* window, BrowserPage* page);
// Sets the pace and the box's muting of every game window from the window
// that is active now; soon, once for a burst of changes.
void UpdateGamePace();
// Whether the box has this game page drawing at the background rate, and
// muted for being in the background (what it last told the page).
bool GamePaced(const QWebEnginePage* page);
bool GameMutedByBox(const QWebEnginePage* page);
// Tells one page its pace and muting.
void SetGamePace(QWebEnginePage* page, bool background, bool muted);

// The band's 画质 button with its menu, added to the band's row.
QToolButton* AddQualityButton(QWidget* band, QHBoxLayout* row,
                              BrowserPage* page, int32_t game_id);

}  // namespace box
