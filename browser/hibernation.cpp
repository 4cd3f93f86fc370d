// SPDX-License-Identifier: MIT
#include "browser/hibernation.h"

#include <algorithm>

#include <QTimer>

#include "base/run_log.h"
#include "base/text.h"
#include "browser/browser_page.h"
#include "browser/lobby_page.h"
#include "browser/page_nav.h"
#include "browser/window_registry.h"
#include "state/prefs.h"

namespace box {
namespace {

// A negative value means no test override; SetHibernateAfterForTest sets it, and both
// CheckIntervalMs and HibernateAfterMs read it.
int64_t& TestAfterMs() {
  static int64_t ms = -1;
  return ms;
}

// How often the check runs: often enough for the minute-scale preference,
// a tenth of the time under test.
int CheckIntervalMs() {
  const int64_t test = TestAfterMs();
  if (test >= 0)
    return static_cast<int>(std::clamp<int64_t>(test / 10, 20, 30000));
  return 30 * 1000;
}

QTimer*& CheckTimer() {
  static QTimer* timer = nullptr;
  return timer;
}

}  // namespace

void WatchForHibernation() {
  QTimer*& timer = CheckTimer();
  if (!timer) {
    timer = new QTimer();  // lives as long as the process
    QObject::connect(timer, &QTimer::timeout, [] { HibernateDueTabs(); });
  }
  // The interval is set on every call, so a test delay set before the timer exists is picked up
  // here. Starting only when inactive leaves a running timer undisturbed on later calls.
  timer->setInterval(CheckIntervalMs());
  if (!timer->isActive()) timer->start();
}

int64_t HibernateAfterMs() {
  if (TestAfterMs() >= 0) return TestAfterMs();
  // Negative minutes count as 0, which HibernateDueTabs treats as never. For example, 5 minutes
  // gives 300000 ms.
  return std::max<int64_t>(g_prefs.hibernate_minutes, 0) * 60 * 1000;
}

void HibernateDueTabs() {
  const int64_t after = HibernateAfterMs();
  if (after <= 0) return;
  for (FrameWindow* window : WindowRegistry::Get().Snapshot()) {
    // Only tabbed lobby windows that are not closing are looked at.
    if (!window->tabbed() || window->closing() || !window->traits().lobby_pages)
      continue;
    for (const auto& [alt, page] : window->browsers()) {
      // Alt 0 is the main account's tab and the active alt's tab is the one on screen; both are
      // skipped, as is a slot without a page.
      if (alt == 0 || alt == window->active_alt() || !page) continue;
      if (page->hibernated() || page->recentlyAudible()) continue;
      // A tab is due once it has been hidden at least as long as the delay. With 300000 ms, a tab
      // hidden exactly 300000 ms hibernates in this pass.
      if (page->HiddenForMs() >= after) HibernateTab(alt, page);
    }
  }
}

void HibernateTab(int32_t alt, BrowserPage* page) {
  // Returning early on an already hibernated page keeps the log line and the lobby refresh to one
  // per change.
  if (!page || page->hibernated()) return;
  page->Hibernate();
  LogLine("[wnd] alt " + IntToString(alt) + " hibernated");
  LobbyRefresh();
}

void WakeTab(FrameWindow*, int32_t alt, BrowserPage* page) {
  // Waking an awake page does nothing, so callers may call this whenever a tab is shown.
  if (!page || !page->hibernated()) return;
  page->Wake();
  LogLine("[wnd] alt " + IntToString(alt) + " woken");
  LobbyRefresh();
}

void SetHibernateAfterForTest(int64_t ms) {
  TestAfterMs() = ms;
  if (CheckTimer()) CheckTimer()->setInterval(CheckIntervalMs());
}

}  // namespace box
