// SPDX-License-Identifier: MIT
#include "tests/support/wait.h"

#include <thread>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace box::test {

bool WaitUntil(const std::function<bool()>& cond,
               std::chrono::milliseconds limit,
               std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    while (!cond()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(poll);
    }
    return true;
  }
  // Sleeps in the event loop: an event wakes it at once, and the timer at
  // least every `poll` for conditions that no event announces.
  QTimer tick;
  tick.start(static_cast<int>(poll.count()));
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents |
                                    QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

}  // namespace box::test
