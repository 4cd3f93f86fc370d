// SPDX-License-Identifier: MIT
// The box as a player meets it: the real di_rar under a virtual display
// (Xvfb) with a small window manager (openbox), against the dev platform
// server on a free port (the test build of di_rar takes it from
// BOX_TEST_API_PORT). Pages are driven through the engine's input
// path (DevTools Input events at an element's centre, typed text, keys) and
// read through their own script state and layout, never through vemoHost.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/commands/devtools_client.h"
#include "tests/support/process_support.h"
#include "tests/support/temp_dir.h"
#include "tools/devserver/platform_server.h"

namespace box::test {

// An X display of its own (Xvfb chooses a free number) with openbox
// managing its windows; both end with the object. `screen` is Xvfb's
// WIDTHxHEIGHTxDEPTH.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& screen = "1600x1000x24");
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // True once the server answers and the window manager has started.
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }  // ":N"
  const std::string& error() const { return error_; }

  // Runs xdotool on this display (real pointer and keyboard events through
  // the X server, which the window manager sees); its standard output.
  std::string Xdo(const std::string& args) const;
  // Runs a command line (an X tool and its arguments) on this display; its
  // standard output.
  std::string Run(const std::string& command) const;
  // The ids of the windows shown on the display.
  std::set<std::string> Shown() const;
  // The first visible window titled exactly `title` ("" when none).
  std::string WindowId(const std::string& title) const;
  // A window's title, and its "WIDTHxHEIGHT" as the X server has it.
  std::string NameOf(const std::string& id) const;
  std::string SizeOf(const std::string& id) const;
  // The frame of the first visible window titled exactly `title`, as the X
  // server has it (x, y, width, height); nullopt when there is none.
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Overlaps(const Rect& o) const {
      return x < o.x + o.width && o.x < x + width && y < o.y + o.height &&
             o.y < y + height;
    }
  };
  // A window's geometry as xdotool tells it: "X", "Y", "WIDTH", "HEIGHT"
  // (a key it did not tell is missing).
  std::map<std::string, int> Geometry(const std::string& id) const;
  std::optional<Rect> WindowRect(const std::string& title) const;
  // The client area of a window on the screen, as the X server has it
  // (xwininfo: xdotool counts a framed window's offset in its frame twice),
  // and the same with the window manager's frame (title band and borders).
  std::optional<Rect> ClientRect(const std::string& id) const;
  std::optional<Rect> FrameRect(const std::string& id) const;

 private:
  TempDir dir_;
  std::unique_ptr<BoxProcess> xvfb_;
  std::unique_ptr<BoxProcess> wm_;
  std::string name_;
  std::string error_;
  bool ready_ = false;
};

// Waits for what the box itself says: its pages (through DevTools), its run
// log, the files it writes. These checks are cheap, so they run every
// kDevToolsPoll and the wait ends soon after the box has done it; conditions
// on the display (X tools, a process each) use PollUntil.
template <typename Cond>
bool WaitForBox(Cond cond, std::chrono::milliseconds limit) {
  return WaitUntil([&cond] { return static_cast<bool>(cond()); }, limit,
                   kDevToolsPoll);
}

// "x,y widthxheight", or "none", for failure messages.
std::string RectText(const std::optional<VirtualDisplay::Rect>& r);

// What a page's own layout says about how it fits its window.
struct PageFit {
  int width = 0, height = 0;  // the viewport (innerWidth × innerHeight)
  std::vector<std::string> scrollbars;  // elements that scroll (or the page)
  std::vector<std::string> outside;     // visible elements past the viewport
};

// One page of the running box, driven like a player drives it.
class PlayerPage {
 public:
  explicit PlayerPage(const DevToolsPage& page);

  bool connected() const { return session_.connected(); }
  const std::string& url() const { return url_; }

  // Reads: the value of a script expression (awaited when a promise);
  // null when it throws or the page does not answer.
  nlohmann::json Read(const std::string& expression);
  // Polls the expression until it is true; false after `limit`.
  bool WaitFor(const std::string& expression,
               std::chrono::seconds limit = std::chrono::seconds(20));
  // The centre of the first element matching `selector`, in viewport pixels
  // (the element is scrolled into view first); nullopt when there is none
  // or it has no box.
  std::optional<std::pair<double, double>> Centre(const std::string& selector);

  // Input through the engine: a left click at the element's centre (false
  // when there is none), a click or double click at a point, typed text,
  // and a key press ("Enter", "Tab", "Shift+Tab", "Escape", ...).
  bool Click(const std::string& selector);
  void ClickAt(double x, double y, int count = 1);
  void Type(const std::string& text);
  void Press(const std::string& key);

  // Describes the focused element: "tag#id[name]" or "tag.text" ("" when
  // the body has focus).
  std::string Focused();
  // A real screenshot of the page, written as PNG; false when none came.
  bool Screenshot(const std::filesystem::path& png);
  PageFit Fit();

 private:
  bool Mouse(const std::string& type, double x, double y, int count);
  std::string url_;
  DevToolsSession session_;
};

// Signs in on the sign-in page by typing, as a player does (a triple click
// selects a remembered account name, which the typed one replaces).
void SignIn(PlayerPage& login, const std::string& user,
            const std::string& password);

// The box's program folder and per-user folders in one temporary folder,
// kept across restarts of the box, which talks to `server`.
class PlayerBox {
 public:
  // `environment` adds to (or replaces) the box's environment.
  PlayerBox(const VirtualDisplay& display, dev::PlatformServer& server,
            std::map<std::string, std::string> environment = {});
  ~PlayerBox();

  // Starts di_rar; false when it cannot be spawned.
  bool Start();
  // Starts a second di_rar beside the running one, as a player starting the
  // box again does, and waits for it to end; its exit code, or -1.
  int StartAgain(std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits for the box to end on its own; its exit code, or -1.
  int WaitForExit(std::chrono::seconds limit = std::chrono::seconds(60));
  // Ends a running box at once.
  void Kill();
  // The display the box starts on from now on (a player's other screen).
  void UseDisplay(const VirtualDisplay& display) { display_ = &display; }

  // The first page whose URL ends with one of `ends`, loaded with its page
  // scripts ready; nullptr after `limit`.
  std::unique_ptr<PlayerPage> WaitForPage(
      const std::vector<std::string>& ends,
      std::chrono::seconds limit = std::chrono::seconds(60));
  // The same for a remote page (no box page scripts): once its document has
  // loaded.
  std::unique_ptr<PlayerPage> WaitForRemotePage(
      const std::vector<std::string>& ends,
      std::chrono::seconds limit = std::chrono::seconds(60));
  // True when a page whose URL ends with `end` is listed.
  bool HasPage(const std::string& end);
  // Waits until no page whose URL ends with `end` is listed.
  bool WaitGone(const std::string& end,
                std::chrono::seconds limit = std::chrono::seconds(30));
  // Titles of the listed pages, by URL ending.
  std::optional<std::string> TitleOf(const std::string& end);

  std::string Log() const;
  int devtools_port() const { return port_; }
  const std::filesystem::path& program() const { return program_; }
  // Where screenshots go: the build's player-shots folder.
  static std::filesystem::path ShotFolder();
  dev::PlatformServer& server() { return server_; }

 private:
  std::map<std::string, std::string> Environment() const;

  const VirtualDisplay* display_;
  dev::PlatformServer& server_;
  std::map<std::string, std::string> extra_environment_;
  TempDir dir_;
  std::filesystem::path program_;
  int port_ = 0;
  std::unique_ptr<BoxProcess> process_;
};

// For each test: a desktop (Xvfb with openbox), the dev platform server on
// a free port, and the box started on that desktop, talking to it.
class PlayerDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb") ||
        !std::filesystem::exists("/usr/bin/openbox"))
      GTEST_SKIP() << "needs Xvfb and openbox (scripts/setup.sh installs them)";
    display_ = std::make_unique<VirtualDisplay>(Screen());
    ASSERT_TRUE(display_->ready()) << display_->error();
    ASSERT_TRUE(server_.Start());
    if (WithTray()) {
      StartTray();
      if (IsSkipped() || HasFatalFailure()) return;
    }
    PrepareDesktop();
    if (IsSkipped() || HasFatalFailure()) return;
    box_ = std::make_unique<PlayerBox>(*display_, server_, BoxEnvironment());
    ASSERT_TRUE(box_->Start());
  }

  // Whether the desktop gets a system tray (trayer) before the box starts.
  virtual bool WithTray() const { return false; }
  // Runs once the desktop is up, before the box starts.
  virtual void PrepareDesktop() {}
  // The virtual screen (Xvfb's WIDTHxHEIGHTxDEPTH) and what the box's
  // environment adds (a scale factor).
  virtual std::string Screen() const { return "1600x1000x24"; }
  virtual std::map<std::string, std::string> BoxEnvironment() const {
    return {};
  }

  // Signs in on the login page with the real pointer and keyboard; the lobby
  // once its games show, nullptr when it did not come.
  std::unique_ptr<PlayerPage> SignedIn(const std::string& user,
                                       const std::string& password) {
    auto login = box_->WaitForPage({"/ui/login.html"});
    if (!login) return nullptr;
    SignIn(*login, user, password);
    auto lobby = box_->WaitForPage({"/ui/lobby.html"});
    if (!lobby ||
        !lobby->WaitFor("!!document.querySelector('.game .btn-primary')"))
      return nullptr;
    return lobby;
  }

  // The tray's window ("" when there is none).
  std::string TrayWindow() const {
    const std::string ids =
        display_->Xdo("search --onlyvisible --class trayer");
    return ids.substr(0, ids.find('\n'));
  }

  dev::PlatformServer server_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<PlayerBox> box_;
  std::unique_ptr<BoxProcess> tray_;  // ends first

 private:
  void StartTray() {
    if (!std::filesystem::exists("/usr/bin/trayer"))
      GTEST_SKIP() << "needs trayer (scripts/setup.sh installs it)";
    tray_ = std::make_unique<BoxProcess>(
        "/usr/bin/trayer",
        std::map<std::string, std::string>{{"DISPLAY", display_->name()}},
        std::vector<std::string>{"--edge", "bottom", "--widthtype", "request",
                                 "--height", "32"});
    ASSERT_TRUE(PollUntil([&] { return !TrayWindow().empty(); },
                          std::chrono::seconds(10)));
  }
};

// A desktop whose tests also read and move windows through the X tools.
class XToolsDesktopTest : public PlayerDesktopTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/xdotool") ||
        !std::filesystem::exists("/usr/bin/xprop") ||
        !std::filesystem::exists("/usr/bin/xwininfo"))
      GTEST_SKIP() << "needs xdotool, xprop and xwininfo (scripts/setup.sh "
                      "installs them)";
    PlayerDesktopTest::SetUp();
  }
};

}  // namespace box::test
