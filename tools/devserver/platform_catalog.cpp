// SPDX-License-Identifier: MIT
#include "tools/devserver/platform_catalog.h"

#include <ctime>

namespace box::dev {
namespace {

// Local date `days` from today, in `format` (strftime).
std::string DayFromToday(int days, const char* format) {
  // The offset is whole 86400-second days added to the current time before converting to local
  // time, so -30 gives the date 30 days ago and 2 gives the date two days ahead.
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // If strftime's output does not fit in 64 bytes it returns 0, and the result is an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// The catalogue reads as a table; the formatter would break its lines.
// clang-format off
std::vector<Game> MakeGames() {
  // Each game's servers are listed oldest first, which ServersJson depends on when it walks them
  // in reverse. Dates are worked out from open_in_days and days_ago at each request, so the
  // catalogue moves with today.
  return {
      {1, "龙城霸业", "热门", "经典传奇，热血攻沙，一刀九九九", "#c0392b",
       "《龙城霸业》是一款复古传奇类网页游戏。战士、法师、道士三大职业自由搭配，"
       "万人同屏攻城，装备全靠打，散人也能称霸龙城。",
       {{1, "双线1服", -30}, {2, "双线2服", -12}, {3, "双线3服", -2},
        {4, "双线4服", 2}},
       {{"新区「双线4服」即将开启，首充送神兵", 1},
        {"龙城争霸赛第三季报名开始", 5},
        {"关于周四例行维护的公告", 9}},
       {{"新手入门", "完成主线任务到 40 级，每日记得领取在线礼包与签到奖励。"},
        {"攻城指南", "每周六晚 20:00 开启攻城，行会需提前一天在城主处报名。"}}},
      {2, "仙侠奇缘", "新服", "御剑飞行，仙侣情缘", "#8e44ad",
       "《仙侠奇缘》是一款唯美仙侠网页游戏，拜入仙门修炼法宝，结识仙侣共闯秘境。",
       {{1, "仙缘1服", -20}, {2, "仙缘2服", -1}, {3, "仙缘3服", 3}},
       {{"仙缘3服开服活动预告", 0}, {"全新坐骑「青鸾」上线", 4}},
       {{"法宝培养", "法宝升星需要对应的星辰石，可在秘境副本中获得。"},
        {"组队秘境", "三人组队进入秘境，通关后按伤害排名分配奖励。"}}},
      {3, "三国战魂", "推荐", "群雄逐鹿，策略国战", "#2980b9",
       "《三国战魂》是一款策略国战网页游戏，招募名将排兵布阵，率军一统天下。",
       {{1, "群雄1服", -60}, {2, "群雄2服", -25}},
       {{"名将「赵云」限时招募", 2}},
       {{"武将搭配", "骑兵克弓兵，弓兵克步兵，步兵克骑兵，上阵时注意兵种相克。"}}},
      {4, "魔域传说", "经典", "幻兽养成，激情 PK", "#27ae60",
       "《魔域传说》是一款魔幻题材网页游戏，孵化幻兽并肩作战，亡灵与魔法交织的大陆等你探索。",
       {{1, "魔域1服", -90}},
       {{"幻兽合体玩法开放", 7}},
       {{"幻兽孵化", "幻兽蛋可在魔石商城购买，也能在每日活动中获得。"}}},
  };
}
// clang-format on

}  // namespace

const std::vector<Game>& Games() {
  // The function-local static is built once, on the first call, with initialisation that is safe
  // across threads. Pointers from FindGame and FindServer therefore stay valid for the rest of the
  // program.
  static const std::vector<Game> games = MakeGames();
  return games;
}

// This is a linear scan, and it returns null for an unknown gid.
const Game* FindGame(int gid) {
  for (const auto& g : Games()) {
    if (g.gid == gid) return &g;
  }
  return nullptr;
}

const GameServer* FindServer(const Game& game, int sid) {
  for (const auto& s : game.servers) {
    if (s.sid == sid) return &s;
  }
  return nullptr;
}

// A server with open_in_days equal to 0 opens today and already counts as open.
bool IsOpen(const GameServer& server) { return server.open_in_days <= 0; }

// The date is two days from today, the same offset as the fourth server of the first game, which
// the notice names.
std::string HomeNotice() {
  return "【公告】" + DayFromToday(2, "%m月%d日") +
         " 10:00 龙城霸业「双线4服」火爆开启，新区首充送神兵！";
}

nlohmann::ordered_json GameListJson() {
  auto list = nlohmann::ordered_json::array();
  for (const auto& g : Games()) {
    int opened = 0;
    // Only open servers are counted. For the first game, the offsets -30, -12 and -2 are open and
    // 2 is not, so the count is 3.
    for (const auto& s : g.servers) opened += IsOpen(s) ? 1 : 0;
    list.push_back({{"gid", g.gid},
                    {"name", g.name},
                    {"tag", g.tag},
                    {"desc", g.desc},
                    {"color", g.color},
                    {"servers", opened}});
  }
  return list;
}

nlohmann::ordered_json ServersJson(const Game& game) {
  auto opened = nlohmann::ordered_json::array();
  auto soon = nlohmann::ordered_json::array();
  const GameServer* newest = nullptr;
  for (const auto& s : game.servers) {
    // The newest open server is the one with the largest open_in_days that is not above 0. The
    // strict `>` keeps the first one on a tie. For the first game this is the server at -2.
    if (IsOpen(s) && (!newest || s.open_in_days > newest->open_in_days)) {
      newest = &s;
    }
  }
  // Newest first, as players look for the latest server.
  for (auto it = game.servers.rbegin(); it != game.servers.rend(); ++it) {
    // Every server's time is shown as 10:00 local time on its day.
    const std::string open_at =
        DayFromToday(it->open_in_days, "%Y-%m-%d 10:00");
    if (IsOpen(*it)) {
      opened.push_back({{"sid", it->sid},
                        {"name", it->name},
                        {"open_at", open_at},
                        {"hot", &*it == newest ? 1 : 0}});
    } else {
      soon.push_back(
          {{"sid", it->sid}, {"name", it->name}, {"open_at", open_at}});
    }
  }
  // "total" counts both open and not-yet-open servers.
  return {{"code", 0},
          {"gid", game.gid},
          {"opened", opened},
          {"soon", soon},
          {"total", game.servers.size()}};
}

nlohmann::ordered_json GameSiteJson(const Game& game,
                                    const std::string& base_url) {
  auto news = nlohmann::ordered_json::array();
  for (const auto& n : game.news) {
    // days_ago is negated into a past offset, so days_ago 5 gives the date five days ago.
    news.push_back(
        {{"title", n.title}, {"date", DayFromToday(-n.days_ago, "%Y-%m-%d")}});
  }
  auto guides = nlohmann::ordered_json::array();
  for (const auto& g : game.guides) {
    guides.push_back({{"title", g.title}, {"text", g.text}});
  }
  // site_url is built from the caller's base_url and the gid. "screens" is always an empty array.
  return {{"code", 0},
          {"gid", game.gid},
          {"name", game.name},
          {"intro", game.intro},
          {"site_url", base_url + "/game/" + std::to_string(game.gid)},
          {"news", news},
          {"guides", guides},
          {"screens", nlohmann::ordered_json::array()}};
}

}  // namespace box::dev
