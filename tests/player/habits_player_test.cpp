// SPDX-License-Identifier: MIT
// A player's habits through the real box under a virtual display with a
// window manager: the box's icon on its windows and in the tray, the game
// band's 静音 after a mute and unmute, the boss key bringing back minimized
// and shown windows as they were, closing the lobby to the tray, keys
// between account tabs, the update status in every tab, 刷新余额 and the
// autostart entry's name. Results are read from X (window properties,
// pixels, stacking), from the pages and from the run log.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/player/player_box.h"
#include "tests/player/x_probe.h"
#include "tests/support/process_support.h"

namespace box::test {
namespace {

using std::chrono::seconds;

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

int Luma(uint32_t rgb) {
  return (((rgb >> 16) & 0xff) * 3 + ((rgb >> 8) & 0xff) * 6 + (rgb & 0xff)) /
         10;
}

// The icon's colour: the blue-violet of its rounded square.
bool IconBlue(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  return b > 180 && b > r + 60 && b > g + 60;
}

class HabitsPlayerTest : public PlayerDesktopTest {
 protected:
  // The shown window titled exactly `title` ("" when none).
  std::string WindowNamed(const std::string& title) {
    for (const std::string& id : display_->Shown()) {
      if (display_->NameOf(id) == title) return id;
    }
    return "";
  }
  // The window manager's view of a window: _NET_WM_STATE as text.
  std::string WmState(const std::string& id) {
    return display_->Run("xprop -id " + id + " _NET_WM_STATE");
  }
  bool Minimized(const std::string& id) {
    return WmState(id).find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  }
  bool Viewable(const std::string& id) {
    return display_->Run("xwininfo -id " + id).find("IsViewable") !=
           std::string::npos;
  }
  // The client windows in the window manager's stacking order, bottom
  // first, as decimal ids like xdotool's.
  std::vector<std::string> Stacking() {
    const std::string text =
        display_->Run("xprop -root _NET_CLIENT_LIST_STACKING");
    std::vector<std::string> out;
    size_t at = text.find('#');
    while (at != std::string::npos) {
      at = text.find("0x", at);
      if (at == std::string::npos) break;
      size_t end = at + 2;
      while (end < text.size() && std::isxdigit(text[end])) ++end;
      out.push_back(std::to_string(
          std::stoul(text.substr(at + 2, end - at - 2), nullptr, 16)));
      at = end;
    }
    return out;
  }

  std::string Text(PlayerPage& page, const std::string& selector) {
    const auto value = page.Read("(document.querySelector(\"" + selector +
                                 "\")||{}).textContent||''");
    return value.is_string() ? value.get<std::string>() : "";
  }

  std::unique_ptr<PlayerPage> SignIn() { return SignedIn("alice", "alice123"); }

  // Starts game 1 from the lobby; the game window's X id.
  std::string OpenGame(PlayerPage& lobby) {
    const std::set<std::string> before = display_->Shown();
    if (!lobby.Click(".game[data-gid='1'] .btn-primary")) return "";
    if (!box_->WaitForRemotePage(
            {"/gameto/1/1", "/gameto/1/2", "/gameto/1/3", "/gameto/1/4"}))
      return "";
    std::string id;
    PollUntil(
        [&] {
          for (const std::string& w : display_->Shown()) {
            if (!before.contains(w)) id = w;
          }
          return !id.empty();
        },
        seconds(20));
    return id;
  }

  // The window's _NET_WM_ICON images: each its width, height and pixels
  // (ARGB).
  struct IconImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
  };
  std::vector<IconImage> WindowIcons(const std::string& id) {
    const std::string text = display_->Run(
        "xprop -id " + id + " -notype -f _NET_WM_ICON 32c " + "_NET_WM_ICON");
    std::vector<uint32_t> values;
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return {};
    std::istringstream in(text.substr(eq + 1));
    for (std::string item; std::getline(in, item, ',');)
      values.push_back(static_cast<uint32_t>(std::stoul(item)));
    std::vector<IconImage> icons;
    for (size_t at = 0; at + 2 <= values.size();) {
      IconImage icon{
          static_cast<int>(values[at]), static_cast<int>(values[at + 1]), {}};
      const size_t count = static_cast<size_t>(icon.width) * icon.height;
      if (count == 0 || at + 2 + count > values.size()) break;
      icon.argb.assign(values.begin() + at + 2,
                       values.begin() + at + 2 + count);
      icons.push_back(std::move(icon));
      at += 2 + count;
    }
    return icons;
  }

  // The icon of the window is the box's: several sizes, each showing its
  // blue-violet square and the white pad (not one colour).
  void ExpectBoxIcon(const std::string& id, const std::string& what) {
    const std::vector<IconImage> icons = WindowIcons(id);
    std::set<int> sizes;
    for (const IconImage& icon : icons) {
      sizes.insert(icon.width);
      int blue = 0, white = 0;
      for (uint32_t p : icon.argb) {
        if ((p >> 24) < 200) continue;
        blue += IconBlue(p & 0xffffff) ? 1 : 0;
        white += (p & 0xffffff) == 0xffffff ? 1 : 0;
      }
      EXPECT_GT(blue, static_cast<int>(icon.argb.size()) / 4)
          << what << " " << icon.width;
      EXPECT_GT(white, 0) << what << " " << icon.width;
    }
    EXPECT_TRUE(sizes.contains(16) && sizes.contains(32) && sizes.contains(48))
        << what << ": " << icons.size() << " icons";
  }
};

class HabitsTrayPlayerTest : public HabitsPlayerTest {
 protected:
  bool WithTray() const override { return true; }
};

// Every window carries the box's icon in the sizes the desktop asks for.
TEST_F(HabitsPlayerTest, WindowsCarryTheBoxIcon) {
  auto login = box_->WaitForPage({"/ui/login.html"});
  ASSERT_NE(login, nullptr) << box_->Log();
  std::string id;
  ASSERT_TRUE(PollUntil([&] { return !(id = WindowNamed("登录")).empty(); },
                        seconds(20)));
  ExpectBoxIcon(id, "sign-in");
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(PollUntil([&] { return !(id = WindowNamed("游戏大厅")).empty(); },
                        seconds(20)));
  ExpectBoxIcon(id, "lobby");
  const std::string game = OpenGame(*lobby);
  ASSERT_FALSE(game.empty()) << box_->Log();
  ExpectBoxIcon(game, "game");
  EXPECT_EQ(box_->Log().find("[box] icon not loaded"), std::string::npos)
      << box_->Log();
}

// 静音 keeps the band's light text after a mute and an unmute.
TEST_F(HabitsPlayerTest, MuteLabelKeepsItsColourAfterUnmute) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  const std::string id = OpenGame(*lobby);
  ASSERT_FALSE(id.empty()) << box_->Log();
  const int width = display_->Geometry(id)["WIDTH"];
  ASSERT_GT(width, 200);
  // The band's right half holds its buttons, 静音 first.
  auto band = [&] {
    return XProbe(display_->name())
        .Grab(static_cast<uint32_t>(std::stoul(id)), width / 2, 2, width / 2,
              24);
  };
  // Text darker than the band's own colour (#2b2f3a) is dark text.
  auto dark = [](const Pixels& p) {
    int count = 0;
    for (uint32_t rgb : p.rgb) count += Luma(rgb) < 30 ? 1 : 0;
    return count;
  };
  const std::string title = display_->NameOf(id);
  Pixels before = band();
  ASSERT_FALSE(before.empty());
  before.Save(PlayerBox::ShotFolder() / "band-before-mute.png");
  EXPECT_EQ(dark(before), 0);

  display_->Xdo("windowactivate --sync " + id);
  display_->Xdo("key ctrl+m");
  ASSERT_TRUE(PollUntil(
      [&] { return display_->NameOf(id) == "【静音】" + title; }, seconds(10)));
  // Muted, the label turns red.
  Pixels muted;
  EXPECT_TRUE(PollUntil(
      [&] {
        muted = band();
        for (uint32_t rgb : muted.rgb) {
          if (((rgb >> 16) & 0xff) > 200 && ((rgb >> 8) & 0xff) < 140)
            return true;
        }
        return false;
      },
      seconds(5)));
  muted.Save(PlayerBox::ShotFolder() / "band-muted.png");
  display_->Xdo("key ctrl+m");
  ASSERT_TRUE(
      PollUntil([&] { return display_->NameOf(id) == title; }, seconds(10)));
  // Drawn by now: the title and the label change in one step.
  Pixels after;
  PollUntil(
      [&] {
        after = band();
        return !after.empty() && after.rgb != before.rgb && dark(after) > 0;
      },
      seconds(3));
  after = band();
  after.Save(PlayerBox::ShotFolder() / "band-after-unmute.png");
  EXPECT_EQ(dark(after), 0) << "静音 drawn dark after the unmute";
  EXPECT_EQ(after.rgb, before.rgb) << "the band differs from before the mute";
}

// The boss key brings every window back as it was: a window minimized and
// restored before comes back shown, a minimized one stays minimized, and
// the shown ones keep their stacking order.
TEST_F(HabitsPlayerTest, BossKeyBringsWindowsBackAsTheyWere) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  std::string lobby_id;
  ASSERT_TRUE(
      PollUntil([&] { return !(lobby_id = WindowNamed("游戏大厅")).empty(); },
                seconds(20)));
  const std::string game = OpenGame(*lobby);
  ASSERT_FALSE(game.empty()) << box_->Log();
  ASSERT_TRUE(lobby->Click("#btn-settings"));
  ASSERT_NE(box_->WaitForPage({"/ui/settings.html"}), nullptr);
  std::string settings;
  ASSERT_TRUE(PollUntil(
      [&] { return !(settings = WindowNamed("设置")).empty(); }, seconds(20)));

  // The lobby minimized by its own button and restored as from the task
  // bar; the game minimized; the lobby raised over the settings.
  ASSERT_TRUE(lobby->Click(".titlebar [data-win='min']"));
  ASSERT_TRUE(PollUntil([&] { return Minimized(lobby_id); }, seconds(10)));
  display_->Xdo("windowactivate --sync " + lobby_id);
  ASSERT_TRUE(PollUntil([&] { return !Minimized(lobby_id); }, seconds(10)));
  display_->Xdo("windowminimize --sync " + game);
  ASSERT_TRUE(PollUntil([&] { return Minimized(game); }, seconds(10)));
  display_->Xdo("windowactivate --sync " + settings);
  display_->Xdo("windowactivate --sync " + lobby_id);
  auto order = [&] {
    std::vector<std::string> shown;
    for (const std::string& id : Stacking()) {
      if (id == lobby_id || id == settings) shown.push_back(id);
    }
    return shown;
  };
  ASSERT_TRUE(PollUntil(
      [&] {
        return order() == std::vector<std::string>{settings, lobby_id};
      },
      seconds(10)));

  display_->Xdo("key ctrl+alt+z");
  ASSERT_TRUE(PollUntil(
      [&] { return !Viewable(lobby_id) && !Viewable(settings); }, seconds(10)))
      << box_->Log();
  display_->Xdo("key ctrl+alt+z");
  EXPECT_TRUE(PollUntil(
      [&] {
        return Viewable(lobby_id) && !Minimized(lobby_id) &&
               Viewable(settings) && !Minimized(settings);
      },
      seconds(10)))
      << "lobby: " << WmState(lobby_id) << "settings: " << WmState(settings)
      << box_->Log();
  EXPECT_TRUE(PollUntil([&] { return Minimized(game); }, seconds(10)))
      << WmState(game);
  EXPECT_TRUE(PollUntil(
      [&] {
        return order() == std::vector<std::string>{settings, lobby_id};
      },
      seconds(10)))
      << order().size();

  // Once more with all three shown, stacked unlike the order they opened
  // in: the settings lowest, the game on top with the keyboard.
  auto all = [&] {
    std::vector<std::string> shown;
    for (const std::string& id : Stacking()) {
      if (id == lobby_id || id == settings || id == game) shown.push_back(id);
    }
    return shown;
  };
  const std::vector<std::string> stacked = {settings, lobby_id, game};
  for (const std::string& id : stacked)
    display_->Xdo("windowactivate --sync " + id);
  ASSERT_TRUE(PollUntil([&] { return all() == stacked; }, seconds(10)));
  ASSERT_FALSE(Minimized(game));
  display_->Xdo("key ctrl+alt+z");
  ASSERT_TRUE(PollUntil([&] { return !Viewable(game); }, seconds(10)));
  display_->Xdo("key ctrl+alt+z");
  EXPECT_TRUE(PollUntil(
      [&] {
        return Viewable(lobby_id) && Viewable(settings) && Viewable(game) &&
               all() == stacked;
      },
      seconds(10)))
      << all().size();
  EXPECT_EQ(FirstLine(display_->Xdo("getactivewindow")), game);
}

// Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown, Ctrl+PageUp and Ctrl+1…9 on the
// X keyboard move between the lobby's account tabs; a game window keeps
// Ctrl+Tab. A tab opened after the update check shows the same status line
// as the main tab.
TEST_F(HabitsPlayerTest, KeysMoveBetweenAccountTabsAndEveryTabShowsTheUpdate) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(
      lobby->WaitFor("['点击检查更新','正在检查更新…'].indexOf(document."
                     "querySelector('#st-upd')"
                     ".textContent)<0"));
  const std::string status = Text(*lobby, "#st-upd");

  ASSERT_TRUE(lobby->Click("#acct-add"));
  auto add = box_->WaitForPage({"/ui/altadd.html"});
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->Click("[name=username]"));
  add->Type("xiao01");
  ASSERT_TRUE(add->Click("[name=password]"));
  add->Type("xiao0101");
  add->Press("Enter");
  ASSERT_TRUE(box_->WaitGone("/ui/altadd.html"));
  ASSERT_TRUE(lobby->WaitFor("document.querySelectorAll('.acct').length===2"));
  ASSERT_TRUE(lobby->Click(".acct:not([data-id='0'])"));
  auto alt = box_->WaitForPage({"/ui/lobby.html#alt=1"});
  ASSERT_NE(alt, nullptr) << box_->Log();
  auto active = [&](PlayerPage& page) {
    return Text(page, ".acct.active .acct-name");
  };
  ASSERT_TRUE(
      WaitForBox([&] { return active(*alt) == "xiao01"; }, seconds(10)));
  EXPECT_TRUE(alt->WaitFor("document.querySelector('#st-upd').textContent===" +
                               nlohmann::json(status).dump(),
                           seconds(10)))
      << Text(*alt, "#st-upd") << " / " << status;
  alt->Screenshot(PlayerBox::ShotFolder() / "alt-tab-update-status.png");

  std::string lobby_id;
  ASSERT_TRUE(
      PollUntil([&] { return !(lobby_id = WindowNamed("游戏大厅")).empty(); },
                seconds(20)));
  display_->Xdo("windowactivate --sync " + lobby_id);
  // Each key from the shown tab: where the shown page says it is now.
  const struct {
    const char* key;
    const char* then;
  } steps[] = {
      {"ctrl+Tab", "alice"},       {"ctrl+Tab", "xiao01"},
      {"ctrl+shift+Tab", "alice"}, {"ctrl+shift+Tab", "xiao01"},
      {"ctrl+Next", "alice"},      {"ctrl+Prior", "xiao01"},
      {"ctrl+1", "alice"},         {"ctrl+2", "xiao01"},
      {"ctrl+3", "xiao01"},        {"ctrl+KP_1", "alice"},
  };
  for (const auto& step : steps) {
    display_->Xdo(std::string("key ") + step.key);
    PlayerPage& shown = std::string(step.then) == "alice" ? *lobby : *alt;
    EXPECT_TRUE(WaitForBox(
        [&] {
          return active(*lobby) == step.then && active(*alt) == step.then &&
                 shown.Read("document.visibilityState") == "visible";
        },
        seconds(10)))
        << step.key << ": " << active(*lobby) << " " << active(*alt);
  }

  // A game window keeps Ctrl+Tab: the game sees it, the tabs stay.
  const std::string game = OpenGame(*lobby);
  ASSERT_FALSE(game.empty()) << box_->Log();
  auto page = box_->WaitForRemotePage(
      {"/gameto/1/1", "/gameto/1/2", "/gameto/1/3", "/gameto/1/4"});
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->Read("window.seen=[];document.addEventListener('keydown',"
                         "function(e){seen.push(e.key)},true),true") == true);
  display_->Xdo("windowactivate --sync " + game);
  display_->Xdo("key ctrl+Tab");
  EXPECT_TRUE(page->WaitFor("seen.indexOf('Tab')>=0", seconds(10)));
  EXPECT_EQ(active(*lobby), "alice");
}

// 刷新余额 shows that it works, then the new figure or what went wrong.
TEST_F(HabitsPlayerTest, RefreshBalanceSaysWhatItFound) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(lobby->Click(".nav-btn[data-nav=pay]"));
  ASSERT_TRUE(lobby->WaitFor(
      "document.querySelector('[data-user=wallet]').textContent!=='--'"));
  ASSERT_TRUE(
      lobby->Read("window.seenLabels=[];var b=document.querySelector("
                  "'[data-refresh]');new MutationObserver(function(){"
                  "seenLabels.push(b.textContent+(b.disabled?'/busy':''))})"
                  ".observe(b,{childList:true,attributes:true,subtree:true});"
                  "true") == true);
  dev::AccountSpec alice;
  alice.username = "alice";
  alice.password = "alice123";
  alice.wallet = 4321.5;
  server_.AddAccount(alice);
  const std::string toasts =
      "[].map.call(document.querySelectorAll('.toast'),function(t){"
      "return t.textContent}).join('|')";
  ASSERT_TRUE(lobby->Click("[data-refresh]"));
  EXPECT_TRUE(lobby->WaitFor(
      "[].some.call(document.querySelectorAll('.toast'),function(t){"
      "return t.textContent.indexOf('4,321.50')>=0||"
      "t.textContent.indexOf('4321.50')>=0})"))
      << lobby->Read(toasts).dump();
  EXPECT_TRUE(lobby->WaitFor("seenLabels.indexOf('正在刷新…/busy')>=0"))
      << lobby->Read("seenLabels").dump();
  EXPECT_TRUE(lobby->WaitFor(
      "document.querySelector('[data-refresh]').textContent==='刷新余额'&&"
      "!document.querySelector('[data-refresh]').disabled"));

  server_.Override("/boxapi/user", 500, "text/plain", "down");
  ASSERT_TRUE(lobby->Click("[data-refresh]"));
  EXPECT_TRUE(
      lobby->WaitFor("[].some.call(document.querySelectorAll('.toast.toast-"
                     "error'),function(t){"
                     "return t.textContent.indexOf('刷新余额失败')===0})"))
      << lobby->Read(toasts).dump();
  lobby->Screenshot(PlayerBox::ShotFolder() / "refresh-balance-failed.png");
}

// Without a system tray the close-to-tray switch is off and says why; the
// autostart entry is listed under the site's name.
TEST_F(HabitsPlayerTest, SettingsWithoutTrayAndTheAutostartEntry) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(lobby->Click("#btn-settings"));
  auto settings = box_->WaitForPage({"/ui/settings.html"});
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(
      settings->WaitFor("document.querySelector('#site').textContent!=='--'"));
  EXPECT_EQ(settings->Read("document.querySelector('[data-cfg=closetray]')"
                           ".disabled"),
            true);
  EXPECT_EQ(settings->Read("document.querySelector('#tray-note').hidden"),
            false);
  EXPECT_EQ(Text(*settings, "#tray-note"), "当前桌面没有系统托盘，无法开启");

  const std::string site = Text(*settings, "#site");
  ASSERT_TRUE(settings->WaitFor(
      "!document.querySelector('[data-cfg=autorun]').disabled"));
  ASSERT_TRUE(settings->Click("[data-cfg=autorun]+span"));
  const std::filesystem::path folder =
      box_->program().parent_path() / "config" / "autostart";
  std::string entry;
  ASSERT_TRUE(WaitForBox(
      [&] {
        if (!std::filesystem::exists(folder)) return false;
        for (const auto& file : std::filesystem::directory_iterator(folder))
          entry = file.path().filename().string() + "\n" + ReadAll(file.path());
        return !entry.empty();
      },
      seconds(10)));
  EXPECT_TRUE(entry.starts_with("VemoBox_")) << entry;
  EXPECT_NE(entry.find("\nName=" + site + "\n"), std::string::npos) << entry;
}

// With a tray: the tray shows the box's icon; the close-to-tray switch is
// there to use; closing the lobby by its × hides it to the tray, and the
// tray menu's 打开大厅 brings it back. With the switch off, × closes it.
TEST_F(HabitsTrayPlayerTest, LobbyClosesToTheTrayAndComesBack) {
  auto lobby = SignIn();
  ASSERT_NE(lobby, nullptr) << box_->Log();
  ASSERT_TRUE(WaitForBox(
      [&] {
        return box_->Log().find("[box] tray icon shown") != std::string::npos;
      },
      seconds(10)));

  // The tray icon: the box's blue-violet, not a blank square.
  const std::string tray = TrayWindow();
  auto geometry = display_->Geometry(tray);
  Pixels icon;
  ASSERT_TRUE(PollUntil(
      [&] {
        icon = XProbe(display_->name())
                   .Grab(0, geometry["X"], geometry["Y"], geometry["WIDTH"],
                         geometry["HEIGHT"]);
        int blue = 0;
        for (uint32_t p : icon.rgb) blue += IconBlue(p) ? 1 : 0;
        return blue > 40;
      },
      seconds(10)));
  icon.Save(PlayerBox::ShotFolder() / "tray-icon.png");

  ASSERT_TRUE(lobby->Click("#btn-settings"));
  auto settings = box_->WaitForPage({"/ui/settings.html"});
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->WaitFor(
      "!document.querySelector('[data-cfg=closetray]').disabled"));
  EXPECT_EQ(settings->Read("document.querySelector('[data-cfg=closetray]')"
                           ".checked"),
            true);
  EXPECT_EQ(settings->Read("document.querySelector('#tray-note').hidden"),
            true);
  settings->Screenshot(PlayerBox::ShotFolder() / "settings-with-tray.png");
  ASSERT_TRUE(settings->Click(".titlebar [data-win='close']"));
  ASSERT_TRUE(box_->WaitGone("/ui/settings.html"));

  std::string lobby_id;
  ASSERT_TRUE(
      PollUntil([&] { return !(lobby_id = WindowNamed("游戏大厅")).empty(); },
                seconds(20)));
  ASSERT_TRUE(lobby->Click(".titlebar [data-win='close']"));
  ASSERT_TRUE(PollUntil([&] { return !Viewable(lobby_id); }, seconds(10)))
      << box_->Log();
  EXPECT_TRUE(box_->HasPage("/ui/lobby.html"));  // hidden, not closed
  EXPECT_NE(box_->Log().find("[wnd] lobby hidden to the tray"),
            std::string::npos);

  // The tray's menu: 打开大厅, its first entry, by the keyboard once the
  // menu is up.
  auto windows = [&] {
    std::istringstream ids(display_->Xdo("search --onlyvisible --class '.*'"));
    std::set<std::string> out;
    for (std::string id; std::getline(ids, id);) {
      if (!id.empty()) out.insert(id);
    }
    return out;
  };
  const std::set<std::string> before = windows();
  auto menu_up = [&] {
    for (const std::string& id : windows()) {
      if (!before.contains(id)) return true;
    }
    return false;
  };
  // A busy desktop may drop a click that lands while the tray is still
  // settling after the lobby hid; the player simply clicks again.
  bool up = false;
  for (int attempt = 0; attempt < 3 && !up; ++attempt) {
    geometry = display_->Geometry(tray);
    display_->Xdo("mousemove --sync " +
                  std::to_string(geometry["X"] + geometry["WIDTH"] / 2) + " " +
                  std::to_string(geometry["Y"] + geometry["HEIGHT"] / 2) +
                  " click 3");
    up = PollUntil(menu_up, seconds(5));
  }
  ASSERT_TRUE(up) << display_->Xdo("getwindowgeometry " + tray) << box_->Log();
  display_->Xdo("key Down Return");
  EXPECT_TRUE(PollUntil(
      [&] { return Viewable(lobby_id) && !Minimized(lobby_id); }, seconds(10)))
      << box_->Log();

  // Switched off, × closes the lobby (no game runs, so the box ends).
  ASSERT_TRUE(lobby->Click("#btn-settings"));
  settings = box_->WaitForPage({"/ui/settings.html"});
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->WaitFor(
      "!document.querySelector('[data-cfg=closetray]').disabled"));
  ASSERT_TRUE(settings->Click("[data-cfg=closetray]+span"));
  ASSERT_TRUE(settings->WaitFor(
      "!document.querySelector('[data-cfg=closetray]').checked&&"
      "!document.querySelector('[data-cfg=closetray]').disabled"));
  ASSERT_TRUE(settings->Click(".titlebar [data-win='close']"));
  ASSERT_TRUE(box_->WaitGone("/ui/settings.html"));
  ASSERT_TRUE(lobby->Click(".titlebar [data-win='close']"));
  EXPECT_EQ(box_->WaitForExit(), 0) << box_->Log();
}

}  // namespace
}  // namespace box::test
