// SPDX-License-Identifier: MIT
#include "commands/dispatcher.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/reply.h"
#include "base/text.h"
#include "browser/arrange.h"
#include "browser/engine_setup.h"
#include "browser/lobby_page.h"
#include "browser/page_nav.h"
#include "browser/popups.h"
#include "browser/window_registry.h"
#include "comforts/boss_key.h"
#include "comforts/tray.h"
#include "commands/account_calls.h"
#include "commands/alt_list_reply.h"
#include "commands/launch_all.h"
#include "commands/local_settings.h"
#include "commands/open_windows.h"
#include "commands/sign_in.h"
#include "commands/update_check.h"
#include "commands/window_commands.h"
#include "profile/account_profile.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {
namespace {

// One page request: its argument text, caller and the one answer it gets.
struct Call {
  const std::string& data;
  FrameWindow* window;
  int32_t alt;
  Reply& reply;
};

// The site configuration and preferences, plus the version of the engine
// that actually runs the pages (the configured "cef_version" stays as is)
// and whether the desktop has a tray for the box's icon.
void Bootstrap(Call& c) {
  JsonValue config = Config();
  config["engine_version"] = EngineVersionText();
  config["hibernate_minutes"] = g_prefs.hibernate_minutes;
  config["restore_games"] = g_prefs.restore_games;
  config["sound_focus"] = g_prefs.sound_focus;
  config["tray"] = TrayIconShown() ? 1 : 0;
  c.reply(true, JsonText(config));
}

void Alt(Call& c) { c.reply(true, AltListReply()); }

void CycleMaxTabsCommand(Call& c) {
  std::string failure;
  const int32_t value = CycleMaxTabs(&failure);  // saves
  if (value == 0) {
    c.reply(true, SaveFailedReply(failure));
    return;
  }
  c.reply(true, JsonText(JsonValue{{"max_tabs", value}}));
}

void SetCfgCommand(Call& c) {
  std::string failure;
  const JsonFields fields(c.data);
  if (!SetCfg(fields.String("key", ""), fields.Int("value", 0), &failure)) {
    c.reply(true, SaveFailedReply(failure));
    return;
  }
  c.reply(true, DoneReply());
}

void ClearCache(Call& c) {
  const int32_t mb = ClearBrowserCache();
  c.reply(true, JsonText(JsonValue{{"code", 0}, {"mb", mb}}));
}

void Kf(Call& c) {
  c.reply(true, JsonText(JsonValue{{"code", 0},
                                   {"kf_qq", g_site.kf_qq},
                                   {"player_group", g_site.player_group},
                                   {"text", CustomerServiceText()}}));
}

// "forget" comes from the sign-in window, before any sign-in: it opens the
// forgotten-password window, not the signed-in player's account page.
void OpenUrl(Call& c) {
  const std::string view = JsonGetString(c.data, "url", "");
  OpenView(c.window, c.alt, view);
  c.reply(true, DoneReply());
}

void CheckUpdate(Call& c) { CheckForUpdate(c.alt, std::move(c.reply)); }

void LoginCommand(Call& c) { Login(c.data, std::move(c.reply)); }

void RegisterCommand(Call& c) { Register(c.data, c.alt, std::move(c.reply)); }

void Captcha(Call& c) { RequestCaptcha(c.alt, std::move(c.reply)); }

void AltAddCommand(Call& c) { AltAdd(c.data, std::move(c.reply)); }

void AltRemove(Call& c) {
  const int32_t id = JsonGetInt(c.data, "id", 0);
  if (id > 0) {
    WindowRegistry& registry = WindowRegistry::Get();
    FrameWindow* lobby = registry.FindByKey("lobby");
    if (lobby && lobby->tabbed() && lobby->active_alt() == id)
      registry.ActivateAlt(lobby, 0);
    const bool stored = FindAlt(id) != nullptr;
    const std::vector<AltAccount> before = g_alts.list;
    RemoveAlt(id);
    if (!LastAltsSaveFailure().empty()) {
      g_alts.list = before;  // still on disk: keep showing it
      c.reply(true, SaveFailedReply(LastAltsSaveFailure()));
      return;
    }
    if (stored) {
      // The alt's game and other windows and its lobby page go with it,
      // then its cookies and storage (not an id an "altAdd" holds).
      for (FrameWindow* window : registry.Snapshot()) {
        if (!window->tabbed() && window->alt_id() == id) registry.Close(window);
      }
      registry.CloseAltBrowser(lobby, id);
      CloseAccountPopups(id);
      DiscardAltProfile(id);
    }
    LobbyRefresh();
  }
  c.reply(true, AltListReply());
}

void AltSwitch(Call& c) {
  const int32_t id = JsonGetInt(c.data, "id", 0);
  FrameWindow* lobby = WindowRegistry::Get().FindByKey("lobby");
  // Only the main account and stored alts have a lobby tab: an unknown id
  // would open a tab (and a browser profile) for no account.
  if (lobby && (id == 0 || FindAlt(id) != nullptr)) OpenAltLobbyTab(lobby, id);
  c.reply(true, AltListReply());
}

void AltLaunchCommand(Call& c) { AltLaunch(c.data, std::move(c.reply)); }

void Home(Call& c) { RequestHome(c.alt, std::move(c.reply)); }

void User(Call& c) { RequestUser(c.alt, std::move(c.reply)); }

void Servers(Call& c) {
  RequestServers(JsonGetInt(c.data, "gid", 0), c.alt, std::move(c.reply));
}

void GameSite(Call& c) {
  RequestGameSite(JsonGetInt(c.data, "gid", 0), c.alt, std::move(c.reply));
}

void BossKeyCall(Call& c) { c.reply(true, BossKeyCommand(c.data)); }

void GameWindows(Call& c) {
  c.reply(true, JsonText(JsonValue{{"code", 0}, {"count", OpenGameWindows()}}));
}

void AltLaunchAllCommand(Call& c) { AltLaunchAll(std::move(c.reply)); }

// 平铺游戏窗口 / 层叠游戏窗口 from the lobby: how many windows were set out.
void ArrangeGames(Call& c) {
  const bool tile = JsonGetString(c.data, "how", "") == "tile";
  const int count = tile ? TileGameWindows() : CascadeGameWindows();
  c.reply(true, JsonText(JsonValue{{"code", 0}, {"count", count}}));
}

struct Command {
  std::string_view name;
  void (*run)(Call&);
};

// Compared in this order, byte for byte; the first equal name runs.
constexpr Command kCommands[] = {
    {"bootstrap", Bootstrap},
    {"alt", Alt},
    {"cycleMaxTabs", CycleMaxTabsCommand},
    {"setCfg", SetCfgCommand},
    {"clearCache", ClearCache},
    {"kf", Kf},
    {"openUrl", OpenUrl},
    {"checkUpdate", CheckUpdate},
    {"login", LoginCommand},
    {"register", RegisterCommand},
    {"captcha", Captcha},
    {"altAdd", AltAddCommand},
    {"altRemove", AltRemove},
    {"altSwitch", AltSwitch},
    {"altLaunch", AltLaunchCommand},
    {"home", Home},
    {"user", User},
    {"servers", Servers},
    {"gamesite", GameSite},
    {"bossKey", BossKeyCall},
    {"gameWindows", GameWindows},
    {"altLaunchAll", AltLaunchAllCommand},
    {"arrangeGames", ArrangeGames},
};

}  // namespace

void RoutePageCall(BridgeCall call) {
  if (call.command == "$win") {
    WindowCommand(call.data, call.window, call.alt);
  } else if (call.command == "$open") {
    const size_t lf = call.data.find('\n');
    const std::string kind =
        lf == std::string::npos ? call.data : call.data.substr(0, lf);
    const std::string params =
        lf == std::string::npos ? std::string("{}") : call.data.substr(lf + 1);
    OpenKind(kind, params, call.window, call.alt);
  } else if (call.command.empty() || call.command[0] != '$') {
    DispatchCommand(call.command, call.data, call.window, call.alt,
                    std::move(call.reply));
  }
}

void DispatchCommand(const std::string& command, const std::string& data,
                     FrameWindow* window, int32_t alt, Reply reply) {
  if (!reply) reply = [](bool, const std::string&) {};
  for (const Command& entry : kCommands) {
    if (entry.name == command) {
      Call call{data, window, alt, reply};
      entry.run(call);
      return;
    }
  }
  Fail(reply, Failure::kNoAnswer, "未实现：" + command);
}

}  // namespace box
