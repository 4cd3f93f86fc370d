// SPDX-License-Identifier: MIT
#include "commands/open_windows.h"

#include <filesystem>

#include <QPointer>

#include "api/api_request.h"
#include "base/crash_log.h"
#include "base/json_text.h"
#include "base/text.h"
#include "base/url_text.h"
#include "browser/browser_host.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/lobby_page.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "platform/open_url.h"
#include "profile/account_profile.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace box {
namespace {

// Brings the window with plan.key to the front when one is open; otherwise
// creates it with one browser for url, on the screen of `opener` (may be
// null), centred there or beside the opener. Null when none was created.
FrameWindow* FrontOrCreate(const WindowPlan& plan, const std::string& url,
                           const FrameWindow* opener,
                           bool beside_opener = false) {
  WindowRegistry& registry = WindowRegistry::Get();
  if (FrameWindow* open = registry.FindByKey(plan.key)) {
    registry.BringToFront(open);
    return nullptr;
  }
  FrameWindow* window = registry.Create(plan, opener, beside_opener);
  if (window) AddBrowser(window, url);
  return window;
}

std::string AltSuffix(int32_t alt) {
  return alt != 0 ? ":a" + IntToString(alt) : std::string();
}

// The lobby's own view for a view name; empty when it has none.
std::string LobbyViewOf(const std::string& name) {
  if (name == "pay" || name == "welfare") return name;
  if (name == "pwd" || name == "phone") return "user";
  return {};
}

FrameWindow* OpenWebView(const FrameWindow* caller, int32_t alt,
                         const std::string& name, const std::string& title,
                         const std::string& path, bool beside = false) {
  return FrontOrCreate(
      {WindowRole::kWeb, "web:" + name, title, 1180, 820, alt, false},
      ApiUrl(path), caller, beside);
}

// Says why a game did not open where the player asked for it: in the
// calling page when it is one of the box's own (which also ends its
// "正在进入" wait), otherwise in the lobby, brought to the front.
void RefuseGame(FrameWindow* caller, int32_t alt, const std::string& text) {
  WindowRegistry& registry = WindowRegistry::Get();
  BrowserPage* page = nullptr;
  if (caller && !caller->closing()) page = caller->BrowserOf(alt);
  if (page && page->url().scheme() == QStringLiteral("file")) {
    PageGameRefused(page, text);
    registry.BringToFront(caller);
    return;
  }
  LobbyToast(text);
  if (FrameWindow* lobby = registry.FindByKey("lobby"))
    registry.BringToFront(lobby);
}

}  // namespace

void OpenKind(const std::string& kind, const std::string& params,
              FrameWindow* window, int32_t alt) {
  const JsonFields fields(params);
  if (kind == "gamesite") {
    OpenGameSite(window, alt, fields.Int("gid", 0), fields.String("name", ""));
  } else if (kind == "game") {
    OpenGame(window, alt, fields.Int("gid", 0), fields.Int("sid", 0),
             fields.String("title", ""));
  } else if (kind == "settings") {
    OpenSettings(window, alt);
  } else if (kind == "altadd") {
    OpenAltAdd(fields.String("user", ""), fields.Int("id", 0));
  } else if (kind == "web") {
    OpenView(window, alt, fields.String("url", ""));
  }
}

void OpenLogin() {
  FrontOrCreate({WindowRole::kLogin, "login", "登录", 360, 480, 0, true},
                PageUrl("login.html", ""), nullptr);
}

void OpenLobby(int32_t alt) {
  WindowRegistry& registry = WindowRegistry::Get();
  FrameWindow* window = registry.FindByKey("lobby");
  if (!window) {
    // Opened from the sign-in window, on its screen.
    window = registry.Create(
        {WindowRole::kLobby, "lobby", "游戏大厅", 1280, 760, 0, true, true},
        registry.FindByKey("login"));
    if (!window) return;
    CreateBrowserIn(window, 0, PageUrl("lobby.html", ""));
  }
  registry.BringToFront(window);
  if (alt != 0) OpenAltLobbyTab(window, alt);
}

void OpenAltAdd(const std::string& user, int32_t id) {
  const std::string fragment =
      user.empty() ? std::string()
                   : "#u=" + UrlEncode(user) + "&id=" + IntToString(id);
  FrontOrCreate({WindowRole::kAltAdd, "altadd", "新增小号", 360, 480, 0, true},
                PageUrl("altadd.html", fragment),
                WindowRegistry::Get().FindByKey("lobby"));
}

void OpenSettings(FrameWindow* caller, int32_t alt) {
  FrontOrCreate(
      {WindowRole::kSettings, "settings", "设置", 800, 640, alt, true},
      PageUrl("settings.html", ""), caller);
}

void OpenGameSite(FrameWindow* caller, int32_t alt, int32_t gid,
                  const std::string& name) {
  const std::string id = IntToString(gid);
  FrontOrCreate(
      {WindowRole::kGameSite, "gamesite:" + id + AltSuffix(alt), "游戏官网",
       1280, 760, alt, true},
      PageUrl("gamesite.html", "#gid=" + id + "&name=" + UrlEncode(name)),
      caller);
}

void OpenGame(FrameWindow* window, int32_t alt, int32_t gid, int32_t sid,
              const std::string& title) {
  WindowRegistry& registry = WindowRegistry::Get();
  const std::string path = IntToString(gid) + "/" + IntToString(sid);
  const std::string key =
      "game:" + IntToString(gid) + ":" + IntToString(sid) + AltSuffix(alt);
  if (FrameWindow* open = registry.FindByKey(key)) {
    registry.BringToFront(open);
    return;
  }
  const int32_t limit = GetMaxTabs();
  if (registry.CountWithPrefix("game:") >= limit) {
    RefuseGame(window, alt,
               "同时最多打开 " + IntToString(limit) +
                   " 个游戏窗口，请先关闭其它游戏窗口，或在设置里调整上限");
    return;
  }
  std::string caption = title.empty() ? "游戏" : title;
  if (alt != 0) {
    if (const AltAccount* account = FindAlt(alt))
      caption += "（" + account->user + "）";
  }
  // The game page plays its Flash content: the browser of a "game:" window
  // loads the bundled player.
  FrontOrCreate({WindowRole::kGame, key, caption, 1024, 640, alt, false},
                ApiUrl("/gameto/" + path), window);
}

void OpenView(FrameWindow* caller, int32_t alt, const std::string& name) {
  // The lobby's views ask for the platform's own pages: the lobby already
  // shows its view, so the framed window opens instead.
  const bool from_lobby = caller != nullptr && caller->tabbed();
  const std::string lobby_view = from_lobby ? std::string() : LobbyViewOf(name);
  if (!lobby_view.empty()) {
    WindowRegistry& registry = WindowRegistry::Get();
    FrameWindow* lobby = registry.FindByKey("lobby");
    if (lobby && lobby->tabbed()) {
      registry.ActivateAlt(lobby, alt);
      LobbyShowView(lobby->browser(), lobby_view);
      registry.BringToFront(lobby);
      return;
    }
  }
  if (name == "pay") {
    OpenWebView(caller, alt, name, "充值中心", "/pay");
  } else if (name == "welfare") {
    OpenWebView(caller, alt, name, "福利中心", "/welfare");
  } else if (name == "pwd" || name == "phone") {
    OpenWebView(caller, alt, name, "个人中心", "/user");
  } else if (name == "kf") {
    LobbyToast(CustomerServiceText());
  } else if (name == "crashlog") {
    // Without a file manager the player still learns where the logs are:
    // in a toast of the page that asked.
    const std::filesystem::path folder = CrashLogFolder();
    QPointer<FrameWidget> asker = caller ? caller->widget() : nullptr;
    platform::OpenFolderExternally(folder, [asker, folder](bool opened) {
      if (opened || !asker || !asker->record()) return;
      PageToast(asker->record()->browser(),
                "没有可用的文件管理器，崩溃日志在：" + folder.string());
    });
  } else if (name == "forget") {
    // Asked for from the sign-in window, which must stay in sight.
    OpenWebView(WindowRegistry::Get().FindByKey("login"), alt, name, "找回密码",
                "/user", true);
  }
}

std::string CustomerServiceText() {
  auto or_none = [](const std::string& value) {
    return value.empty() ? std::string("暂无") : value;
  };
  return "客服 QQ：" + or_none(g_site.kf_qq) + " · 玩家群：" +
         or_none(g_site.player_group);
}

}  // namespace box
