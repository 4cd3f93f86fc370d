// SPDX-License-Identifier: MIT
// The games, their servers and their site texts that the dev platform server
// offers. Fixed data; server opening times are relative to today.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace box::dev {

struct GameServer {
  int sid = 0;
  std::string name;
  int open_in_days = 0;  // negative: opened that many days ago
};

struct GameNews {
  std::string title;
  int days_ago = 0;
};

struct GameGuide {
  std::string title;
  std::string text;
};

struct Game {
  int gid = 0;
  std::string name;
  std::string tag;
  std::string desc;
  std::string color;
  std::string intro;
  std::vector<GameServer> servers;
  std::vector<GameNews> news;
  std::vector<GameGuide> guides;
};

const std::vector<Game>& Games();
const Game* FindGame(int gid);
const GameServer* FindServer(const Game& game, int sid);
bool IsOpen(const GameServer& server);

std::string HomeNotice();
// The "games" array of the home reply.
nlohmann::ordered_json GameListJson();
// The reply of "/boxapi/servers".
nlohmann::ordered_json ServersJson(const Game& game);
// The reply of "/boxapi/gamesite"; base_url is the server's own address.
nlohmann::ordered_json GameSiteJson(const Game& game,
                                    const std::string& base_url);

}  // namespace box::dev
