// SPDX-License-Identifier: MIT
#include "app/box_context.h"

#include <QApplication>
#include <QDeadlineTimer>

#include "browser/browser_host.h"
#include "browser/lobby_page.h"
#include "browser/popups.h"
#include "browser/window_registry.h"
#include "comforts/comforts.h"
#include "commands/update_check.h"
#include "profile/account_profile.h"
#include "state/kept_state.h"
#include "update/pending_update.h"

namespace box {

namespace {

// How long Reset waits for the windows' pages to close: a ceiling that only
// keeps a page that never closes from hanging the caller.
constexpr int kWindowsGoneLimitMs = 30000;

// Closes every window and every popup; with `wait`, runs the event loop
// until the windows have gone (their pages close first). False when some
// were still there at the ceiling.
bool CloseWindows(bool wait) {
  WindowRegistry& registry = WindowRegistry::Get();
  registry.CloseAll();
  bool gone = true;
  if (wait) {
    const QDeadlineTimer limit(kWindowsGoneLimitMs);
    while (!registry.Snapshot().empty() && !limit.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    gone = registry.Snapshot().empty();
  }
  ClosePopups();
  // The views and their pages go with their widgets.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return gone;
}

}  // namespace

BoxContext::BoxContext(std::unique_ptr<QApplication> app)
    : app_(std::move(app)) {}

BoxContext::~BoxContext() {
  // The tray goes first, while the windows it lists still exist.
  RemoveComforts();
  CloseWindows(false);
  // No page uses a profile any more; their networks go with them.
  ReleaseAccountProfiles();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app_.reset();
}

bool BoxContext::Reset() {
  const bool gone = CloseWindows(true);
  ForgetUpdateDownload();
  ResetUpdateStartedForTest();
  ForgetLobbyUpdateStatus();
  ForgetKeptState();
  return gone;
}

}  // namespace box
