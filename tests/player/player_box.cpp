// SPDX-License-Identifier: MIT
#include "tests/player/player_box.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/base64.h"
#include "base/json_text.h"
#include "tests/support/process_support.h"

namespace box::test {
namespace {

using nlohmann::json;

// Reads the display number Xvfb writes to -displayfd.
std::string ReadDisplayNumber(int fd, std::chrono::seconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline has passed; an empty string is the failure signal that the constructor checks.
    if (left.count() <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    // The timeout is whatever time is left, so with a 30 s limit and 29.4 s already used, poll
    // waits at most 600 ms; a timeout or an error gives up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char buf[32];
    const ssize_t n = read(fd, buf, sizeof buf);
    // A zero read means Xvfb closed its end or exited before finishing the line.
    if (n <= 0) return "";
    text.append(buf, static_cast<size_t>(n));
  }
  // Only the text before the first newline is kept, so "99\n" yields "99".
  return text.substr(0, text.find('\n'));
}

// A key as the engine's DevTools Input domain takes it.
struct NamedKey {
  // This is compared with Press's argument (after any Shift+ prefix) and is sent as the event's
  // key.
  std::string_view name;
  std::string_view code;
  int key_code;
  std::string_view text;  // what the key types, if anything
};

// Press looks keys up here; a key not listed makes Press send nothing.
constexpr NamedKey kKeys[] = {
    {"Enter", "Enter", 13, "\r"},       {"Tab", "Tab", 9, ""},
    {"Escape", "Escape", 27, ""},       {" ", "Space", 32, " "},
    {"ArrowDown", "ArrowDown", 40, ""}, {"ArrowUp", "ArrowUp", 38, ""},
};

// Layout read from the page itself: the viewport, what scrolls, and which
// visible elements reach past the viewport (those inside a clipping box are
// the box's own business and are left out; the box itself is checked).
constexpr char kFitScript[] = R"JS((function () {
  var W = innerWidth, H = innerHeight, scroll = [], out = [];
  function name(e) {
    var c = typeof e.className === 'string' && e.className.trim() ?
      '.' + e.className.trim().split(/\s+/).join('.') : '';
    return e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + c;
  }
  var de = document.scrollingElement || document.documentElement;
  if (de.scrollHeight > de.clientHeight + 1 || de.scrollWidth > de.clientWidth + 1)
    scroll.push('page ' + de.scrollWidth + 'x' + de.scrollHeight);
  document.querySelectorAll('body *').forEach(function (e) {
    var cs = getComputedStyle(e);
    if (cs.display === 'none' || cs.visibility === 'hidden') return;
    var r = e.getBoundingClientRect();
    if (!r.width || !r.height) return;
    if (/auto|scroll/.test(cs.overflowY) && e.scrollHeight > e.clientHeight + 1)
      scroll.push(name(e) + ' ' + e.scrollHeight + '>' + e.clientHeight);
    if (/auto|scroll/.test(cs.overflowX) && e.scrollWidth > e.clientWidth + 1)
      scroll.push(name(e) + ' ' + e.scrollWidth + '>' + e.clientWidth);
    for (var a = e.parentElement; a && a !== document.body; a = a.parentElement) {
      var s = getComputedStyle(a);
      if (s.overflowX !== 'visible' || s.overflowY !== 'visible') return;
    }
    if (r.left < -0.5 || r.top < -0.5 || r.right > W + 0.5 || r.bottom > H + 0.5)
      out.push(name(e) + ' ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(','));
  });
  return {w: W, h: H, scroll: scroll, out: out};
})())JS";

}  // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  // Only the read end is marked close-on-exec, because Xvfb must inherit the write end whose
  // number is passed as -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  xvfb_ = std::make_unique<BoxProcess>(
      "/usr/bin/Xvfb", std::map<std::string, std::string>{},
      std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen",
                               "0", screen, "-nolisten", "tcp"});
  // The parent drops its copy of the write end, so if Xvfb dies without writing, read sees end of
  // file instead of blocking until the deadline.
  close(fds[1]);
  // If Xvfb never started, nothing is read, which avoids a pointless 30 s wait.
  const std::string number =
      xvfb_->started() ? ReadDisplayNumber(fds[0], std::chrono::seconds(30))
                       : "";
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return;
  }
  // X display names carry a leading colon, so "99" becomes ":99".
  name_ = ":" + number;
  // openbox runs its --startup command once it is up, and the file that command touches is the
  // only readiness signal the constructor waits for.
  const std::filesystem::path ready = dir_ / "wm-ready";
  // HOME and the XDG folders point into dir_, so openbox reads no configuration from the real
  // user's home.
  wm_ = std::make_unique<BoxProcess>(
      "/usr/bin/openbox",
      std::map<std::string, std::string>{
          {"DISPLAY", name_},
          {"HOME", dir_.path().string()},
          {"XDG_CONFIG_HOME", (dir_ / "config").string()},
          {"XDG_CACHE_HOME", (dir_ / "cache").string()}},
      std::vector<std::string>{"--startup", "touch " + ready.string()});
  // Polls for the marker every 10 ms for up to 30 s.
  if (!wm_->started() ||
      !WaitUntil([&] { return std::filesystem::exists(ready); },
                 std::chrono::seconds(30), std::chrono::milliseconds(10))) {
    error_ = "openbox did not start";
    return;
  }
  // ready_ becomes true only when both processes are up; each earlier return leaves error_ naming
  // the step that failed.
  ready_ = true;
}

VirtualDisplay::~VirtualDisplay() {
  wm_.reset();  // the window manager before its display
  xvfb_.reset();
}

// The command runs through the shell against this display with stderr discarded, so only stdout
// comes back; if popen fails, the result is an empty string, the same as for no output.
std::string VirtualDisplay::Run(const std::string& command) const {
  const std::string line = "DISPLAY=" + name_ + " " + command + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

std::string VirtualDisplay::Xdo(const std::string& args) const {
  return Run("/usr/bin/xdotool " + args);
}

std::set<std::string> VirtualDisplay::Shown() const {
  // xdotool prints one window id per line; the pattern "." matches any window whose title has at
  // least one character.
  std::istringstream ids(Xdo("search --onlyvisible --name ."));
  std::set<std::string> out;
  for (std::string id; std::getline(ids, id);) {
    // A set drops blank lines and duplicates and makes the result independent of xdotool's output
    // order.
    if (!id.empty()) out.insert(id);
  }
  return out;
}

std::string VirtualDisplay::WindowId(const std::string& title) const {
  // Titles here are fixed Chinese words without quotes or regex characters.
  const std::string ids = Xdo("search --onlyvisible --name '^" + title + "$'");
  // When several windows match, only the first id is returned; when none match, the result is
  // empty.
  return ids.substr(0, ids.find('\n'));
}

std::string VirtualDisplay::NameOf(const std::string& id) const {
  std::string name = Xdo("getwindowname " + id);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::map<std::string, int> VirtualDisplay::Geometry(
    const std::string& id) const {
  const std::string shell = Xdo("getwindowgeometry --shell " + id);
  std::map<std::string, int> out;
  for (const std::string key : {"X", "Y", "WIDTH", "HEIGHT"}) {
    // A key that is absent from the output is simply missing from the map, which SizeOf shows as
    // "?".
    const size_t at = shell.find(key + "=");
    if (at != std::string::npos)
      out[key] = std::atoi(shell.c_str() + at + key.size() + 1);
  }
  return out;
}

// Width and height are joined as text, for example "640x480", or "640x?" when HEIGHT was not
// reported.
std::string VirtualDisplay::SizeOf(const std::string& id) const {
  const std::map<std::string, int> g = Geometry(id);
  auto field = [&](const std::string& key) {
    const auto it = g.find(key);
    return it == g.end() ? std::string("?") : std::to_string(it->second);
  };
  return field("WIDTH") + "x" + field("HEIGHT");
}

std::string RectText(const std::optional<VirtualDisplay::Rect>& r) {
  // An absent rectangle prints as "none"; Rect{10, 20, 640, 480} prints as "10,20 640x480".
  if (!r) return "none";
  return std::to_string(r->x) + "," + std::to_string(r->y) + " " +
         std::to_string(r->width) + "x" + std::to_string(r->height);
}

std::optional<VirtualDisplay::Rect> VirtualDisplay::WindowRect(
    const std::string& title) const {
  const std::string id = WindowId(title);
  if (id.empty()) return std::nullopt;
  // "X=..\nY=..\nWIDTH=..\nHEIGHT=.."
  const std::string shell = Xdo("getwindowgeometry --shell " + id);
  Rect r;
  int found = 0;
  for (const auto& [key, field] : {std::pair<std::string, int*>{"X=", &r.x},
                                   {"Y=", &r.y},
                                   {"WIDTH=", &r.width},
                                   {"HEIGHT=", &r.height}}) {
    // Each key is matched only at the start of a line, either right after a newline or at offset
    // 0, so it cannot match the tail of another key.
    const size_t at = shell.find("\n" + key);
    const size_t start = at == std::string::npos
                             ? (shell.starts_with(key) ? 0 : std::string::npos)
                             : at + 1;
    if (start == std::string::npos) continue;
    *field = std::atoi(shell.c_str() + start + key.size());
    ++found;
  }
  // All four fields must be found; a partial parse returns nullopt rather than a Rect with unset
  // members.
  if (found != 4) return std::nullopt;
  return r;
}

std::optional<VirtualDisplay::Rect> VirtualDisplay::ClientRect(
    const std::string& id) const {
  // xwininfo reports the client window's absolute position and size, without the window manager's
  // decorations.
  const std::string info = Run("/usr/bin/xwininfo -id " + id);
  Rect r;
  int found = 0;
  for (const auto& [key, field] :
       {std::pair<std::string, int*>{"Absolute upper-left X:", &r.x},
        {"Absolute upper-left Y:", &r.y},
        {"Width:", &r.width},
        {"Height:", &r.height}}) {
    const size_t at = info.find(key);
    if (at == std::string::npos) continue;
    *field = std::atoi(info.c_str() + at + key.size());
    ++found;
  }
  if (found != 4) return std::nullopt;
  return r;
}

// The frame is the client rectangle grown by _NET_FRAME_EXTENTS (left, right, top, bottom): a
// client at 100,50 800x600 with extents 1,1,25,1 gives 99,25 802x626.
std::optional<VirtualDisplay::Rect> VirtualDisplay::FrameRect(
    const std::string& id) const {
  std::optional<Rect> r = ClientRect(id);
  if (!r) return r;
  const std::string text =
      Run("/usr/bin/xprop -id " + id + " _NET_FRAME_EXTENTS");
  int left = 0, right = 0, top = 0, bottom = 0;
  const size_t eq = text.find('=');
  // If the property is missing, there is no '=', the extents stay zero and the frame equals the
  // client rectangle.
  if (eq != std::string::npos)
    std::sscanf(text.c_str() + eq + 1, " %d , %d , %d , %d", &left, &right,
                &top, &bottom);
  return Rect{r->x - left, r->y - top, r->width + left + right,
              r->height + top + bottom};
}

PlayerPage::PlayerPage(const DevToolsPage& page)
    : url_(page.url), session_(page.ws_url) {}

// The value sits at result.result.value in the evaluation reply; a failed call, unparsable text, a
// thrown exception or a missing field all give null, so null cannot be told apart from a script
// that returned null.
json PlayerPage::Read(const std::string& expression) {
  const auto reply = session_.Evaluate(expression);
  if (!reply) return nullptr;
  const json parsed = json::parse(*reply, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("result")) return nullptr;
  const json& result = parsed["result"];
  if (result.contains("exceptionDetails")) return nullptr;
  if (!result.contains("result")) return nullptr;
  return result["result"].value("value", json());
}

bool PlayerPage::WaitFor(const std::string& expression,
                         std::chrono::seconds limit) {
  // The expression is coerced with !! so the page returns a boolean, and a null from a failed Read
  // counts as "not yet" until the limit.
  return WaitForBox([&] { return Read("!!(" + expression + ")") == true; },
                    limit);
}

std::optional<std::pair<double, double>> PlayerPage::Centre(
    const std::string& selector) {
  // The element is scrolled into view before measuring, so the centre is in the viewport
  // coordinates that mouse events use; a missing or zero-sized element gives null.
  const json box =
      Read("(function(){var e=document.querySelector(" + JsonQuote(selector) +
           ");if(!e)return null;e.scrollIntoView({block:'nearest'});"
           "var r=e.getBoundingClientRect();if(!r.width||!r.height)return null;"
           "return [r.left+r.width/2,r.top+r.height/2];})()");
  if (!box.is_array() || box.size() != 2) return std::nullopt;
  return std::make_pair(box[0].get<double>(), box[1].get<double>());
}

bool PlayerPage::Mouse(const std::string& type, double x, double y, int count) {
  json params = {{"type", type}, {"x", x}, {"y", y}};
  // A move carries no button; press and release events also carry the left button and clickCount.
  if (type != "mouseMoved") {
    params["button"] = "left";
    params["clickCount"] = count;
  }
  return session_.Call("Input.dispatchMouseEvent", params.dump()).has_value();
}

// One move is followed by count press/release pairs whose clickCount climbs from 1, so a count of
// 3 arrives as a triple click.
void PlayerPage::ClickAt(double x, double y, int count) {
  Mouse("mouseMoved", x, y, 0);
  for (int i = 1; i <= count; ++i) {
    Mouse("mousePressed", x, y, i);
    Mouse("mouseReleased", x, y, i);
  }
}

bool PlayerPage::Click(const std::string& selector) {
  const auto at = Centre(selector);
  if (!at) return false;
  ClickAt(at->first, at->second);
  return true;
}

void PlayerPage::Type(const std::string& text) {
  // insertText puts the text at the focus without sending any key events.
  session_.Call("Input.insertText", json{{"text", text}}.dump());
}

void PlayerPage::Press(const std::string& key) {
  int modifiers = 0;
  std::string_view name = key;
  // "Shift+Tab" becomes key Tab with modifiers 8, the Shift bit in the Input domain's modifier
  // mask.
  if (name.starts_with("Shift+")) {
    modifiers = 8;
    name.remove_prefix(6);
  }
  for (const NamedKey& k : kKeys) {
    if (k.name != name) continue;
    // Keys that type text are sent as keyDown with that text; the others are sent as rawKeyDown.
    json down = {{"type", k.text.empty() ? "rawKeyDown" : "keyDown"},
                 {"key", k.name},
                 {"code", k.code},
                 {"windowsVirtualKeyCode", k.key_code},
                 {"modifiers", modifiers}};
    if (!k.text.empty()) down["text"] = k.text;
    session_.Call("Input.dispatchKeyEvent", down.dump());
    // The key-up event repeats the key-down fields, but its type is keyUp and it has no text.
    json up = down;
    up["type"] = "keyUp";
    up.erase("text");
    session_.Call("Input.dispatchKeyEvent", up.dump());
    return;
  }
}

std::string PlayerPage::Focused() {
  // The result names the focused element, for example "input#id[name]", with a button's or link's
  // trimmed label appended; nothing focused or body gives "".
  const json text = Read(
      "(function(){var e=document.activeElement;"
      "if(!e||e===document.body)return '';"
      "var s=e.tagName.toLowerCase()+(e.id?'#'+e.id:'')+"
      "(e.name?'['+e.name+']':'');"
      "if(e.tagName==='BUTTON'||e.tagName==='A')"
      "s+='.'+e.textContent.trim();return s;})()");
  return text.is_string() ? text.get<std::string>() : "";
}

bool PlayerPage::Screenshot(const std::filesystem::path& png) {
  // Screenshots get a 30000 ms timeout, and the PNG comes back base64-encoded in result.data.
  const auto reply =
      session_.Call("Page.captureScreenshot", R"({"format":"png"})", 30000);
  if (!reply) return false;
  const json parsed = json::parse(*reply, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("result")) return false;
  const std::string data = parsed["result"].value("data", "");
  if (data.empty()) return false;
  // Parent folders are created first so the write has somewhere to go.
  std::filesystem::create_directories(png.parent_path());
  WriteAll(png, Base64Decode(data));
  return true;
}

PageFit PlayerPage::Fit() {
  PageFit fit;
  const json r = Read(kFitScript);
  // If the script fails, the zero sizes and empty lists of a default PageFit are returned.
  if (!r.is_object()) return fit;
  fit.width = r.value("w", 0);
  fit.height = r.value("h", 0);
  fit.scrollbars = r.value("scroll", std::vector<std::string>{});
  fit.outside = r.value("out", std::vector<std::string>{});
  return fit;
}

void SignIn(PlayerPage& login, const std::string& user,
            const std::string& password) {
  const auto name = login.Centre("#login-form [name=username]");
  ASSERT_TRUE(name.has_value());
  // A triple click in the username field selects any text already there, so the typed user
  // replaces it.
  login.ClickAt(name->first, name->second, 3);
  login.Type(user);
  // ASSERT_TRUE leaves this void helper early when it fails, so later steps are skipped.
  ASSERT_TRUE(login.Click("#login-form [name=password]"));
  login.Type(password);
  login.Press("Enter");
}

PlayerBox::PlayerBox(const VirtualDisplay& display, dev::PlatformServer& server,
                     std::map<std::string, std::string> environment)
    : display_(&display),
      server_(server),
      extra_environment_(std::move(environment)),
      program_(dir_ / "box") {
  // Each box gets its own program folder under dir_, holding a copy of the test binary.
  MakeProgramFolder(program_, ProgramPages::kInstalled);
  std::filesystem::copy_file(BOX_TEST_BOX, program_ / "di_rar");
  std::filesystem::create_directories(dir_ / "runtime");
  // XDG_RUNTIME_DIR must be accessible only by its owner, hence mode 0700.
  chmod((dir_ / "runtime").c_str(), 0700);
}

PlayerBox::~PlayerBox() { Kill(); }

std::map<std::string, std::string> PlayerBox::Environment() const {
  const std::filesystem::path& d = dir_.path();
  std::map<std::string, std::string> env = {
      {"BOX_TEST_API_PORT", std::to_string(server_.port())},
      {"DISPLAY", display_->name()},
      {"QT_QPA_PLATFORM", "xcb"},
      {"QTWEBENGINE_REMOTE_DEBUGGING", std::to_string(port_)},
      {"HOME", (d / "home").string()},
      {"XDG_CONFIG_HOME", (d / "config").string()},
      {"XDG_DATA_HOME", (d / "data").string()},
      {"XDG_CACHE_HOME", (d / "cache").string()},
      {"XDG_RUNTIME_DIR", (d / "runtime").string()},
      {"LOCALAPPDATA", (d / "local").string()}};
  // Extra variables are applied last, so they override the defaults above.
  for (const auto& [name, value] : extra_environment_) env[name] = value;
  return env;
}

bool PlayerBox::Start() {
  // A fresh port is chosen on each start, and it must be set before Environment() reads port_ for
  // the debugging variable.
  port_ = FreePort();
  process_ = std::make_unique<BoxProcess>(program_ / "di_rar", Environment());
  return process_->started();
}

int PlayerBox::StartAgain(std::chrono::seconds limit) {
  // A second instance runs with the same environment and port while process_ is left untouched,
  // and its exit code is returned; -1 means it never started.
  BoxProcess later(program_ / "di_rar", Environment());
  return later.started() ? later.Wait(limit) : -1;
}

int PlayerBox::WaitForExit(std::chrono::seconds limit) {
  if (!process_) return -1;
  const int code = process_->Wait(limit);
  // The process is released only after it has exited; on -1 it is kept, so a later Wait or Kill
  // still reaches it.
  if (code != -1) process_.reset();
  return code;
}

// Stopping the process is left entirely to releasing the BoxProcess.
void PlayerBox::Kill() { process_.reset(); }

std::unique_ptr<PlayerPage> PlayerBox::WaitForPage(
    const std::vector<std::string>& ends, std::chrono::seconds limit) {
  const auto page = WaitForBoxPage(port_, ends, limit);
  if (!page) return nullptr;
  auto driven = std::make_unique<PlayerPage>(*page);
  // A page that was found but could not be connected to counts as no page.
  if (!driven->connected()) return nullptr;
  return driven;
}

// Unlike WaitForPage, this polls the page list itself and accepts a page only once
// document.readyState is "complete"; pages that are not ready yet are dropped and reconnected on
// the next poll.
std::unique_ptr<PlayerPage> PlayerBox::WaitForRemotePage(
    const std::vector<std::string>& ends, std::chrono::seconds limit) {
  std::unique_ptr<PlayerPage> found;
  WaitForBox(
      [&] {
        for (const DevToolsPage& p : ListPages(port_)) {
          for (const std::string& end : ends) {
            if (!p.url.ends_with(end)) continue;
            auto page = std::make_unique<PlayerPage>(p);
            if (page->Read("document.readyState") == "complete") {
              found = std::move(page);
              return true;
            }
          }
        }
        return false;
      },
      limit);
  return found;
}

bool PlayerBox::HasPage(const std::string& end) {
  // Pages are matched by URL suffix, as in TitleOf and WaitGone.
  for (const DevToolsPage& p : ListPages(port_)) {
    if (p.url.ends_with(end)) return true;
  }
  return false;
}

bool PlayerBox::WaitGone(const std::string& end, std::chrono::seconds limit) {
  // Succeeds once no page URL ends with end, or fails when the limit runs out.
  return WaitForBox([&] { return !HasPage(end); }, limit);
}

// Returns the title of the first page whose URL ends with end, or nullopt when there is none.
std::optional<std::string> PlayerBox::TitleOf(const std::string& end) {
  for (const DevToolsPage& p : ListPages(port_)) {
    if (p.url.ends_with(end)) return p.title;
  }
  return std::nullopt;
}

std::string PlayerBox::Log() const { return ReadAll(program_ / "box.log"); }

std::filesystem::path PlayerBox::ShotFolder() {
  // The folder comes from a compile-time definition, so it is the same for every box.
  return std::filesystem::path(BOX_PLAYER_SHOTS);
}

}  // namespace box::test
