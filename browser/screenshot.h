// SPDX-License-Identifier: MIT
// Screenshots of a game (F12 or the band's 截图): a PNG of the game area in
// the player's pictures folder, in a folder named after the site, the file
// named after the game, the account and the time; a toast over the game
// says where, with 打开文件夹. Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <QDateTime>

namespace box {

class FrameWindow;

// A piece of a file or folder name made from outside text (a site, game or
// account name): no path separators, no characters the desktops refuse in
// names, no control characters, no run of dots (so never "." or ".."), no
// dots or spaces at either end, at most `max_chars` characters (whole
// characters, never a cut UTF-8 sequence); `fallback` when nothing is left.
std::string SafeNamePart(std::string_view text, size_t max_chars,
                         std::string_view fallback);

// The player's pictures folder: XDG_PICTURES_DIR from user-dirs.dirs, else
// ~/Pictures.
std::filesystem::path PicturesFolder();

// pictures / SITE / "GAME_ACCOUNT_yyyyMMdd-HHmmss.png", each name made safe.
std::filesystem::path ScreenshotPath(const std::filesystem::path& pictures,
                                     std::string_view site,
                                     std::string_view game,
                                     std::string_view account,
                                     const QDateTime& when);

// Saves the game area of a game window and shows the toast; a failure is
// told in the toast and the run log. Nothing for other windows.
void TakeGameScreenshot(FrameWindow* window);

}  // namespace box
