// SPDX-License-Identifier: MIT
// The dispatcher's answers, run in the engine against the dev platform
// server, without pages: the local commands, the argument defaults and the
// error answers.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QTimer>

#include <gtest/gtest.h>

#include "base/program_dir.h"
#include "base/reply.h"
#include "base/run_log.h"
#include "browser/bridge.h"
#include "browser/window_registry.h"
#include "commands/alt_list_reply.h"
#include "commands/dispatcher.h"
#include "commands/local_settings.h"
#include "commands/open_windows.h"
#include "platform/autostart.h"
#include "platform/data_protection.h"
#include "profile/account_profile.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/commands/commands_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_plans.h"

namespace box::test {
namespace {

using DispatcherTest = CommandsTest;

// The answer most commands give on success: the ok flag set and a reply text of code 0 alone.
const std::pair<bool, std::string> kOk{true, "{\"code\":0}"};

TEST_F(DispatcherTest, BootstrapAnswersTheConfigJson) {
  // Set before ConfigJson is taken, so the expected text and the reply both carry this stored
  // value.
  g_prefs.max_tabs = 4;
  const std::string config = ConfigJson();
  const auto reply = Dispatch("bootstrap", "");
  EXPECT_TRUE(reply.first);
  // The configuration as stored, then the engine that really runs.
  EXPECT_EQ(reply.second.substr(0, config.size() - 1),
            config.substr(0, config.size() - 1));
  // The reply begins with every character of ConfigJson but its last, so the engine fields are
  // inserted before the object's final character, the first of them with a leading comma.
  EXPECT_NE(reply.second.find(",\"engine_version\":\"Chromium "),
            std::string::npos);
  EXPECT_NE(reply.second.find("\"cef_version\":\"3.3325\""), std::string::npos);
}

TEST_F(DispatcherTest, CycleMaxTabsSavesAndAnswersTheNextValue) {
  // Rows give the cycle 1, 2, 3, 4 and back to 1: a stored 3 gives 4, a stored 5 or 9 gives 1, and
  // a stored 0 or -4 gives 2, as if it were 1.
  const struct {
    int32_t stored;
    int32_t next;
  } cases[] = {{5, 1}, {0, 2}, {9, 1}, {3, 4}, {-4, 2}, {1, 2}};
  for (const auto& c : cases) {
    g_prefs.max_tabs = c.stored;
    EXPECT_EQ(
        Dispatch("cycleMaxTabs", "{}"),
        std::make_pair(true, "{\"max_tabs\":" + std::to_string(c.next) + "}"))
        << c.stored;
    // Rereading from disk makes the next check test the saved value, not only the one in memory.
    LoadPrefs();  // what was saved
    EXPECT_EQ(g_prefs.max_tabs, c.next) << c.stored;
  }
}

TEST_F(DispatcherTest, SetCfgStoresOnePreferenceAndAlwaysAnswersCodeZero) {
  const std::filesystem::path entry =
      ConfigHome() / "autostart" / "VemoBox_dev.desktop";
  // Rows run in order and share the stored preferences, so each row expects what the rows before
  // it left plus its own change. A string value leaves the preference as it was, while a missing
  // value stores 0.
  const struct {
    const char* args;
    int32_t autorun, close_tray, report;
    bool entry_exists;
  } cases[] = {
      {R"({"key":"autorun","value":1})", 1, 1, 1, true},
      {R"({"key":"closetray","value":0})", 1, 0, 1, true},
      {R"({"key":"report","value":0})", 1, 0, 0, true},
      {R"({"key":"Autorun","value":0})", 1, 0, 0, true},   // unknown key
      {R"({"key":"report","value":"x"})", 1, 0, 0, true},  // not a number
      {R"({"key":"autorun"})", 0, 0, 0, false},            // value missing
      {R"({"key":"report","value":7})", 0, 0, 7, false},
      {"not json", 0, 0, 7, false},
      {"", 0, 0, 7, false},
  };
  for (const auto& c : cases) {
    // Every input answers kOk, even an unknown key, text that is not JSON, or an empty text.
    EXPECT_EQ(Dispatch("setCfg", c.args), kOk) << c.args;
    LoadPrefs();
    EXPECT_EQ(g_prefs.autorun, c.autorun) << c.args;
    EXPECT_EQ(g_prefs.close_tray, c.close_tray) << c.args;
    EXPECT_EQ(g_prefs.report, c.report) << c.args;
    // The autostart entry follows autorun: it is written when autorun becomes 1 and removed when
    // it becomes 0.
    EXPECT_EQ(std::filesystem::exists(entry), c.entry_exists) << c.args;
  }
}

TEST_F(DispatcherTest, ChangesThatCannotBeSavedAnswerAFailure) {
  // A key file others may read: the box refuses it and saves nothing.
  ASSERT_FALSE(ProtectBytes("key made").empty());
  // The protection call above makes sure the key file exists, so its permissions can be widened
  // here.
  const std::filesystem::path key = platform::UserKeyPath();
  std::filesystem::permissions(key, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  const std::pair<bool, std::string> failed{
      true, ErrorReply("保存失败：密钥文件不可用")};
  EXPECT_EQ(Dispatch("setCfg", R"({"key":"report","value":0})"), failed);
  // A failed save leaves the preferences in memory as they were (report 1, max_tabs 3 here), so
  // memory does not run ahead of disk.
  EXPECT_EQ(g_prefs.report, 1);
  EXPECT_EQ(Dispatch("cycleMaxTabs", "{}"), failed);
  EXPECT_EQ(g_prefs.max_tabs, 3);
  UpsertAlt(4, "xiao04", "", "");
  EXPECT_EQ(Dispatch("altRemove", R"({"id":4})"), failed);
  // The alt also stays listed when its removal cannot be saved.
  EXPECT_NE(FindAlt(4), nullptr);
  std::filesystem::permissions(key, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::remove);
  // Three changes fail, but only two of them write this exact line: the two preference saves.
  EXPECT_EQ(CountLog("[box] save prefs.dat failed: key file " + key.string() +
                     " refused: others may read or write it"),
            2);
  // The refusal is checked on each save, so once others lose read access the same change saves
  // again.
  EXPECT_EQ(Dispatch("setCfg", R"({"key":"report","value":0})"), kOk);
  LoadPrefs();
  EXPECT_EQ(g_prefs.report, 0);
}

TEST_F(DispatcherTest, AutorunEntryStartsTheProgramOfThisFolder) {
  // The entry file is named after this value.
  EXPECT_EQ(AutorunValueName(), "VemoBox_dev");
  ASSERT_EQ(Dispatch("setCfg", R"({"key":"autorun","value":1})"), kOk);
  const std::string text =
      ReadAll(ConfigHome() / "autostart" / "VemoBox_dev.desktop");
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  // The Exec line quotes the full path of di_rar in this program folder, so the entry starts this
  // copy of the program.
  EXPECT_NE(
      text.find("\nExec=\"" + (ProgramDir() / "di_rar").string() + "\"\n"),
      std::string::npos)
      << text;
}

// The lobby shows the line as the box words it; the settings window shows
// the two numbers.
TEST_F(DispatcherTest, KfAnswersTheCustomerServiceNumbers) {
  EXPECT_EQ(
      Dispatch("kf", "{}"),
      std::make_pair(true, std::string("{\"code\":0,\"kf_qq\":\"800820820\","
                                       "\"player_group\":\"12345678\","
                                       "\"text\":\"客服 QQ：800820820 · "
                                       "玩家群：12345678\"}")));
  const std::string kf_qq = g_site.kf_qq;
  // With no QQ number on the site, the text shows a placeholder in its place, while the player
  // group stays.
  g_site.kf_qq.clear();
  const std::string text =
      JsonGetString(Dispatch("kf", "{}").second, "text", "");
  // Restored before the check, so a failing expectation cannot leave the cleared number to later
  // tests.
  g_site.kf_qq = kf_qq;
  EXPECT_EQ(text, "客服 QQ：暂无 · 玩家群：12345678");
}

// What one page call did, as the bridge hands it to RoutePageCall from a
// window "caller": the answer it got, the window command it ran (closing the
// caller), the window it opened (key and page), or nothing.
std::string RouteOf(const std::string& command, const std::string& data) {
  WindowRegistry& registry = WindowRegistry::Get();
  FrameWindow* caller = registry.Create(PlanForKey("caller", 640, 480, true));
  // A window that cannot be made shows up as a route no case expects, so the case fails with a
  // readable reason.
  if (!caller) return "<no caller window>";
  // The window command is seen only through its log line, so the run log must be open before
  // routing.
  OpenRunLog(ProgramFolder() / "box.log");
  // Windows already open are remembered, so only the ones this call opens are reported.
  const std::vector<std::string> before = WindowKeys();
  Answers answers;
  BridgeCall call;
  call.window = caller;
  call.call_id = 1;
  call.command = command;
  call.data = data;
  // Every answer the call gets is collected, so a second answer would show up as a second entry.
  call.reply = answers.Sink();
  RoutePageCall(std::move(call));
  // Routing is synchronous; what it queued has run once a later event has.
  bool marker = false;
  // The zero-delay timer is queued after whatever routing posted, so when it has fired, that work
  // has run.
  QTimer::singleShot(0, [&] { marker = true; });
  if (!WaitUntil([&] { return marker; })) return "<no marker>";

  std::string route;
  for (const auto& [ok, text] : answers.list)
    route += std::string(ok ? "answer ok " : "answer failed ") + text + ";";
  if (LogHas("[wnd] close caller")) route += "window command close;";
  for (const std::string& key : WindowKeys()) {
    if (std::find(before.begin(), before.end(), key) != before.end()) continue;
    const std::string url = PageUrlOf(registry.FindByKey(key));
    // Only the part after the last slash is kept; for example, a page URL ending in
    // "/altadd.html#u=bob&id=3" gives "altadd.html#u=bob&id=3".
    route += "opened " + key + " " + url.substr(url.rfind('/') + 1) + ";";
  }
  registry.CloseAll();
  // Each case starts with no windows, so the window list taken at the start of the next case holds
  // none of this case's windows.
  WaitUntil([&] { return registry.Snapshot().empty(); });
  return route.empty() ? "nothing" : route;
}

TEST_F(DispatcherTest, PageCallsGoToTheirWindowCommandOpenerOrCommand) {
  // A 70000-character name must come back whole in the error text.
  const std::string long_name(70000, 'x');
  // The "$open" params object becomes the page's URL fragment, and the gamesite window key carries
  // its gid (gamesite:7). Names match exactly: case and a trailing space both count.
  const struct {
    std::string command, data;
    std::string route;
  } cases[] = {
      // "$win": the window command, never an answer.
      {"$win", "close", "window command close;"},
      {"$win", "no such thing", "nothing"},
      // "$open": "kind\nparams", params "{}" when absent.
      {"$open", "altadd\n{\"user\":\"bob\",\"id\":3}",
       "opened altadd altadd.html#u=bob&id=3;"},
      {"$open", "altadd", "opened altadd altadd.html;"},
      {"$open", "settings", "opened settings settings.html;"},
      {"$open", "gamesite\n{\"gid\":7,\"name\":\"x\"}",
       "opened gamesite:7 gamesite.html#gid=7&name=x;"},
      {"$open", "nothing-of-that-kind\n{}", "nothing"},
      // Other "$" names go nowhere.
      {"$frame", "48", "nothing"},
      {"$", "close", "nothing"},
      {"$bootstrap", "{}", "nothing"},
      // Every other name goes to the command of that name, answered once.
      {"kf", "{}",
       "answer ok {\"code\":0,\"kf_qq\":\"800820820\",\"player_group\":"
       "\"12345678\",\"text\":\"客服 QQ：800820820 · 玩家群：12345678\"};"},
      {"", "{}", "answer failed " + ErrorReply("未实现：") + ";"},
      {"nope", "{}", "answer failed " + ErrorReply("未实现：nope") + ";"},
      {"Bootstrap", "{}",
       "answer failed " + ErrorReply("未实现：Bootstrap") + ";"},
      {"KF", "{}", "answer failed " + ErrorReply("未实现：KF") + ";"},
      {"setcfg", "{}", "answer failed " + ErrorReply("未实现：setcfg") + ";"},
      {"bootstrap ", "{}",
       "answer failed " + ErrorReply("未实现：bootstrap ") + ";"},
      {long_name, "{}",
       "answer failed " + ErrorReply("未实现：" + long_name) + ";"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters of the name go into the failure message, so the long name does
    // not flood the output.
    EXPECT_EQ(RouteOf(c.command, c.data), c.route)
        << c.command.substr(0, 20) << " " << c.data;
  }
  // Straight to the command table, a "$" name is a name like any other.
  EXPECT_EQ(Dispatch("$win", "{}"),
            std::make_pair(false, ErrorReply("未实现：$win")));
}

TEST_F(DispatcherTest, AltCommandsWithoutAnAltAnswerTheList) {
  AddSignedInAlt(1, "xiao01", "xiao0101");
  const std::string list = AltListReply();
  // The alt commands answer with the current alt list when they have nothing to act on.
  EXPECT_EQ(Dispatch("alt", ""), std::make_pair(true, list));
  // id 0 and wrongly typed ids change nothing.
  for (const char* args : {R"({"id":0})", R"({"id":"x"})", R"({"id":true})",
                           R"({"id":[1]})", "{}", R"({"id":-1})"}) {
    // Ids that are 0, negative, missing or not numbers change nothing and answer the unchanged
    // list.
    EXPECT_EQ(Dispatch("altRemove", args), std::make_pair(true, list)) << args;
    ASSERT_NE(FindAlt(1), nullptr);
  }
  // No lobby: switching only answers.
  EXPECT_EQ(Dispatch("altSwitch", R"({"id":1})"), std::make_pair(true, list));
  // Without a lobby window, a switch opens nothing.
  EXPECT_TRUE(WindowKeys().empty());
}

TEST_F(DispatcherTest, AltSwitchOpensTabsOfStoredAltsOnly) {
  SignInMain("alice");
  AddSignedInAlt(1, "xiao01", "xiao0101");
  OpenLobby(0);
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_NE(lobby, nullptr);
  for (const char* args : {R"({"id":7})", R"({"id":-2})"}) {
    // Ids of alts that are not stored still answer with the ok flag, but open no tab.
    EXPECT_TRUE(Dispatch("altSwitch", args).first) << args;
  }
  const auto answer = Dispatch("altSwitch", R"({"id":1})");
  EXPECT_TRUE(answer.first);
  ASSERT_TRUE(WaitUntil([&] { return lobby->active_alt() == 1; }));
  // The main account (0) and alt 1 each have a browser, and unknown id 7 got none.
  EXPECT_EQ(lobby->browsers().size(), 2u);
  EXPECT_EQ(lobby->browsers().count(7), 0u);
  // The list names the ids with a live tab.
  EXPECT_EQ(
      Dispatch("alt", "").second.find("\"live\":[0,1]") != std::string::npos,
      true);
}

TEST_F(DispatcherTest, AltRemoveDropsTheAlt) {
  AddSignedInAlt(1, "xiao01", "xiao0101");
  AddSignedInAlt(2, "xiao02", "xiao0202");
  const auto answer = Dispatch("altRemove", R"({"id":1})");
  EXPECT_TRUE(answer.first);
  EXPECT_EQ(answer.second, AltListReply());
  EXPECT_EQ(FindAlt(1), nullptr);
  EXPECT_NE(FindAlt(2), nullptr);
  // The reply is the list after the removal, with the removed user no longer in it.
  EXPECT_EQ(answer.second.find("xiao01"), std::string::npos);
}

// A removed alt's cookies and storage do not stay on disk: its profile
// folder goes as soon as no browser uses it.
TEST_F(DispatcherTest, AltRemoveDeletesTheProfileFolderOnceItsBrowserIsGone) {
  std::vector<int32_t> removed;  // alts whose folder removal has ended
  // Records each alt whose folder removal has ended, for the last wait below.
  SetAltFolderRemovedHookForTest([&](int32_t id) { removed.push_back(id); });
  // The hook is reset on every way out of the test, early asserts included, so no later removal
  // calls into this test's dead vector.
  struct Unhook {
    ~Unhook() { SetAltFolderRemovedHookForTest(nullptr); }
  } unhook;
  SignInMain("alice");
  AddSignedInAlt(1, "xiao01", "xiao0101");
  AddSignedInAlt(2, "xiao02", "xiao0202");
  // This makes alt 2's profile folder with no browser on it, so its removal can delete the folder
  // at once.
  AccountProfile(2);  // a profile without a browser
  ASSERT_TRUE(std::filesystem::exists(AltProfileFolder(2)));
  EXPECT_TRUE(Dispatch("altRemove", R"({"id":2})").first);
  EXPECT_TRUE(
      WaitUntil([] { return !std::filesystem::exists(AltProfileFolder(2)); }));

  OpenLobby(0);
  FrameWindow* lobby = WaitForWindow("lobby");
  ASSERT_NE(lobby, nullptr);
  EXPECT_TRUE(Dispatch("altSwitch", R"({"id":1})").first);
  ASSERT_TRUE(WaitUntil([&] { return lobby->active_alt() == 1; }));
  ASSERT_TRUE(std::filesystem::exists(AltProfileFolder(1)));
  EXPECT_TRUE(Dispatch("altRemove", R"({"id":1})").first);
  // Its lobby page closes with it (the main tab shows), then its folder goes.
  EXPECT_TRUE(WaitUntil([&] {
    return lobby->active_alt() == 0 && lobby->browsers().count(1) == 0;
  }));
  EXPECT_TRUE(
      WaitUntil([] { return !std::filesystem::exists(AltProfileFolder(1)); }));
  // The engine writes a file or two while the profile winds down: still gone
  // when the removal has ended.
  EXPECT_TRUE(WaitUntil([&] {
    return std::find(removed.begin(), removed.end(), 1) != removed.end();
  }));
  // Checked again after the removal has ended, because late engine writes could bring the folder
  // back before then.
  EXPECT_FALSE(std::filesystem::exists(AltProfileFolder(1)));
}

TEST_F(DispatcherTest, AltAddAndAltLaunchRefuseMissingInput) {
  for (const char* args :
       {"{}", R"({"username":"xiao01"})", R"({"password":"x"})",
        R"({"username":1,"password":2})"}) {
    // A refused input is still delivered as an answer: the flag is true and the text carries the
    // error. In these tests, only unknown commands and failed server fetches come with false.
    EXPECT_EQ(Dispatch("altAdd", args),
              std::make_pair(true, ErrorReply("请输入账号和密码")))
        << args;
  }
  EXPECT_EQ(Dispatch("altLaunch", R"({"id":5})"),
            std::make_pair(true, ErrorReply("小号不存在")));
  // None of the refused calls reached the server.
  EXPECT_TRUE(Server().RequestsTo("/boxapi/login").empty());
}

TEST_F(DispatcherTest, AltAddRefusesTheMainAccountAndAListedAltUnchanged) {
  SignInMain("alice");
  UpsertAlt(3, "xiao01", "仓库", "xiao0101");
  const std::string before = AltsPayload();
  const struct {
    const char* args;
    const char* msg;
  } cases[] = {
      {R"({"username":"alice","password":"alice123"})",
       "不能把主号 alice 添加为小号"},
      {R"({"username":"ALICE","password":"alice123"})",
       "不能把主号 ALICE 添加为小号"},
      {R"({"username":"xiao01","password":"xiao0101"})",
       "小号 xiao01 已在列表中"},
      {R"({"username":"xiao01","password":"xiao0101","id":2})",
       "小号 xiao01 已在列表中"},
  };
  // Each refusal names the account field, where the add window puts the
  // caret.
  for (const auto& c : cases) {
    // The main account is matched without regard to case, but the message repeats the name as
    // typed. A listed alt is refused when no id or a different id (2 against the stored 3) is
    // given.
    EXPECT_EQ(
        Dispatch("altAdd", c.args),
        std::make_pair(true, "{\"code\":1,\"msg\":\"" + std::string(c.msg) +
                                 "\",\"field\":\"username\"}"))
        << c.args;
  }
  EXPECT_EQ(AltsPayload(), before);
  EXPECT_TRUE(Server().RequestsTo("/boxapi/login").empty());
  // Signing that very alt in again (its id from the add window) goes on.
  EXPECT_EQ(Dispatch("altAdd",
                     R"({"username":"xiao01","password":"xiao0101","id":3})"),
            kOk);
  // Exactly one sign-in request went out, the one for the matching id.
  EXPECT_EQ(Server().RequestsTo("/boxapi/login").size(), 1u);
}

TEST_F(DispatcherTest, OverlappingAltSignInsKeepEveryAlt) {
  Answers first, second, again;
  // All three sign-ins are started before any completes, so their completions overlap.
  DispatchCommand("altAdd", R"({"username":"xiao01","password":"xiao0101"})",
                  nullptr, 0, first.Sink());
  DispatchCommand("altAdd", R"({"username":"xiao02","password":"xiao0202"})",
                  nullptr, 0, second.Sink());
  DispatchCommand("altAdd", R"({"username":"xiao01","password":"xiao0101"})",
                  nullptr, 0, again.Sink());
  ASSERT_TRUE(WaitUntil([&] {
    return !first.list.empty() && !second.list.empty() && !again.list.empty();
  }));
  for (const Answers* a : {&first, &second, &again})
    EXPECT_EQ(a->list, (std::vector<std::pair<bool, std::string>>{kOk}));
  // The repeated xiao01 sign-in answers kOk but adds no third entry.
  ASSERT_EQ(g_alts.list.size(), 2u);
  // The order of the two entries is not fixed, so each is picked out by user name.
  const AltAccount& one =
      g_alts.list[0].user == "xiao01" ? g_alts.list[0] : g_alts.list[1];
  const AltAccount& two =
      g_alts.list[0].user == "xiao02" ? g_alts.list[0] : g_alts.list[1];
  EXPECT_NE(one.id, two.id);
  // Each stored session id belongs to the server session of its own user.
  EXPECT_EQ(Server().SessionUser(one.sid), "xiao01");
  EXPECT_EQ(Server().SessionUser(two.sid), "xiao02");
  EXPECT_EQ(AltPassword(two.id), "xiao0202");
}

TEST_F(DispatcherTest, GameDataOfOtherShapesBecomesTheFixedEmptyObject) {
  SignInMain("alice");
  const struct {
    const char* command;
    const char* target;
    int status;
    const char* body;
    std::pair<bool, std::string> answer;
  } cases[] = {
      {"servers",
       "/boxapi/servers?gid=1",
       200,
       "[]",
       {true, "{\"opened\":[],\"soon\":[],\"total\":0}"}},
      {"servers",
       "/boxapi/servers?gid=1",
       200,
       "",
       {true, "{\"opened\":[],\"soon\":[],\"total\":0}"}},
      {"gamesite", "/boxapi/gamesite?gid=1", 200, "[]", {true, "{}"}},
      {"gamesite", "/boxapi/gamesite?gid=1", 200, "", {true, "{}"}},
      {"servers",
       "/boxapi/servers?gid=1",
       500,
       "{}",
       {false, ErrorReply("无法获取区服")}},
      {"gamesite",
       "/boxapi/gamesite?gid=1",
       503,
       "{}",
       {false, ErrorReply("无法获取游戏资料")}},
  };
  for (const auto& c : cases) {
    // Each row serves one crafted reply. An empty array or an empty body turns into the command's
    // fixed empty object, and an error status answers false with an error text.
    Server().Override(c.target, c.status, "application/json", c.body);
    EXPECT_EQ(Dispatch(c.command, R"({"gid":1})"), c.answer)
        << c.command << " " << c.status << " " << c.body;
    // Cleared after each row, so later rows and the real-reply checks below get the server's
    // normal answers.
    Server().ClearOverrides();
  }
  // A real reply passes unchanged; a missing gid asks for gid 0.
  const auto servers = Dispatch("servers", R"({"gid":1})");
  EXPECT_TRUE(servers.first);
  EXPECT_NE(servers.second.find("\"opened\":["), std::string::npos);
  Dispatch("servers", "{}");
  EXPECT_FALSE(Server().RequestsTo("/boxapi/servers").empty());
  // The request of the call without a gid was sent last, so it asked for gid 0.
  EXPECT_EQ(Server().RequestsTo("/boxapi/servers").back().target,
            "/boxapi/servers?gid=0");
}

TEST_F(DispatcherTest, OpenUrlAnswersAtOnceAndForgetOpensForgottenPassword) {
  // The "forget" target opens a window keyed "web:forget".
  EXPECT_EQ(Dispatch("openUrl", R"({"url":"forget"})"), kOk);
  FrameWindow* window = WaitForWindow("web:forget");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), "找回密码");
  EXPECT_EQ(Dispatch("openUrl", R"({"url":"nowhere"})"), kOk);
  EXPECT_EQ(Dispatch("openUrl", "{}"), kOk);
  // Unknown targets and a missing url answer kOk but open no window.
  EXPECT_EQ(WindowKeys(), std::vector<std::string>{"web:forget"});
}

TEST_F(DispatcherTest, ClearCacheWithoutFoldersFreesNothing) {
  // The main profile is not made in this test, so nothing has a cache yet
  // unless an earlier test made one: start from no folders at all.
  std::filesystem::remove_all(ProgramDir() / "cache" / "Cache");
  std::filesystem::remove_all(ProgramDir() / "cache" / "Code Cache");
  std::filesystem::remove_all(ProgramDir() / "cache" / "GPUCache");
  std::filesystem::remove_all(ProgramDir() / "cache" / "ShaderCache");
  std::filesystem::remove_all(ProgramDir() / "cache" / "DawnCache");
  std::filesystem::remove_all(ProgramDir() / "cache" / "GrShaderCache");
  // With no cache folders, the answer and the log both report 0 MB.
  EXPECT_EQ(Dispatch("clearCache", "{}"),
            std::make_pair(true, std::string("{\"code\":0,\"mb\":0}")));
  EXPECT_TRUE(LogHas("[cache] cleared 0 MB"));
}

// The files add up to 2 MiB + 1 MiB + 600000 + 500000 bytes, about 4.05 MiB, reported as 4 MB.
TEST_F(DispatcherTest, ClearCacheCountsEveryFileAndKeepsTheFolders) {
  const std::filesystem::path cache = ProgramDir() / "cache";
  const std::string mib(1 << 20, 'c');
  WriteAll(cache / "Cache" / "Cache_Data" / "a", mib + mib);
  WriteAll(cache / "Code Cache" / "js" / "b", mib);
  WriteAll(cache / "GPUCache" / "c", mib.substr(0, 600000));
  WriteAll(cache / "ShaderCache" / "d", mib.substr(0, 500000));
  // A file at the cache root, outside the named folders, is neither counted nor removed.
  WriteAll(cache / "Cookies-keep", "x");  // not a cache folder
  EXPECT_EQ(Dispatch("clearCache", "{}"),
            std::make_pair(true, std::string("{\"code\":0,\"mb\":4}")));
  EXPECT_TRUE(LogHas("[cache] cleared 4 MB"));
  for (const char* folder :
       {"Cache", "Code Cache", "GPUCache", "ShaderCache"}) {
    // The cache folders are emptied, not deleted.
    EXPECT_TRUE(std::filesystem::is_directory(cache / folder)) << folder;
    EXPECT_TRUE(std::filesystem::is_empty(cache / folder)) << folder;
  }
  EXPECT_TRUE(std::filesystem::exists(cache / "Cookies-keep"));
}

TEST_F(DispatcherTest, HugeArgumentTextsAreReadLikeAnyOther) {
  // 16 MiB of whitespace inside the object still parses, and the value is stored.
  const std::string big(16 << 20, ' ');
  EXPECT_EQ(Dispatch("setCfg", "{\"key\":\"report\",\"value\":0" + big + "}"),
            kOk);
  LoadPrefs();
  EXPECT_EQ(g_prefs.report, 0);
  // A 1 MiB user name without a password is still refused like a short one.
  EXPECT_EQ(Dispatch("altAdd",
                     "{\"username\":\"" + std::string(1 << 20, 'u') + "\"}"),
            std::make_pair(true, ErrorReply("请输入账号和密码")));
}

TEST_F(DispatcherTest, ServerCommandsAnswerOnceFromTheCompletion) {
  SignInMain("alice");
  const auto home = Dispatch("home", "{}");
  EXPECT_TRUE(home.first);
  EXPECT_NE(home.second.find("\"games\":["), std::string::npos);
  const auto user = Dispatch("user", "{}");
  EXPECT_TRUE(user.first);
  EXPECT_TRUE(user.second.starts_with("{\"code\":0,\"name\":\"alice\""));
  const auto update = Dispatch("checkUpdate", "{}");
  EXPECT_TRUE(update.first);
  EXPECT_TRUE(update.second.starts_with("{\"code\":0,\"has\":false"));
  const auto captcha = Dispatch("captcha", "{}");
  // The captcha comes back as an inline PNG data URL.
  EXPECT_TRUE(captcha.second.starts_with("{\"url\":\"data:image/png;base64,"));
  EXPECT_EQ(
      Dispatch("login", R"({"username":"alice","password":"bad"})").second,
      "{\"code\":2,\"msg\":\"账号或密码错误\",\"field\":\"password\"}");
}

}  // namespace
}  // namespace box::test
