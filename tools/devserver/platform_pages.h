// SPDX-License-Identifier: MIT
// The platform's remote pages (HTML, UTF-8, no outside assets) and the small
// Flash movie that the game page embeds.
#pragma once

#include <string>

#include "tools/devserver/platform_accounts.h"
#include "tools/devserver/platform_catalog.h"

namespace box::dev {

std::string HtmlEscape(const std::string& text);
// 12.5 → "12.5", 100 → "100", 0.1 → "0.1".
std::string FormatAmount(double value);

std::string SignInNoticePage();
// The account page seen before signing in: recovering a forgotten password.
std::string ForgotPasswordPage();
std::string NotFoundPage(const std::string& message);
std::string GamePage(const Game& game, const GameServer& server,
                     const Account& account);
std::string GameSitePage(const Game& game);
std::string PayPage(const Account& account);
std::string WelfarePage(const Account& account);
std::string UserPage(const Account& account);
std::string IndexPage();

// The demo game's movie for a game id (see tools/swf/demo_game.h).
std::string GameMovieSwf(int gid);

}  // namespace box::dev
