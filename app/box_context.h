// SPDX-License-Identifier: MIT
// The one owner of the process's shared state. Each layer keeps its own
// accessor (g_prefs, g_alts, g_main_session, WindowRegistry::Get(),
// AccountProfile(), BossKey::Get(), the popups, the update state...); this
// object holds the application they live in and decides, in one place and
// in one order, when that state ends. Main thread only; one at a time.
#pragma once

#include <memory>

class QApplication;

namespace box {

class BoxContext {
 public:
  // Takes the application object, which every window, page and profile
  // needs; it goes last.
  explicit BoxContext(std::unique_ptr<QApplication> app);
  BoxContext(const BoxContext&) = delete;
  BoxContext& operator=(const BoxContext&) = delete;
  // Tears the run down in order: the tray, then the windows and popups with
  // their pages and views, then the accounts' profiles and their networks,
  // then the application.
  ~BoxContext();

  QApplication* app() const { return app_.get(); }

  // Back to how a run starts, the application, the site, the tray and the
  // accounts' profiles kept: the windows and popups close (the event loop
  // runs until the windows have gone), then the update state, the lobby's
  // last update line, the preferences, the stored alts, the main session
  // and the data folder are forgotten. Tests call it between cases; false
  // when some window did not go within 30 s.
  bool Reset();

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace box
