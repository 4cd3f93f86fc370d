// SPDX-License-Identifier: MIT
#include "tests/support/wait.h"

#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QThread>

namespace box::test {

bool WaitUntil(const std::function<bool()>& cond,
               std::chrono::milliseconds limit,
               std::chrono::milliseconds poll) {
  // cond() is checked before the deadline, so a condition already true returns true even with a
  // zero limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QCoreApplication* app = QCoreApplication::instance();
  const bool run_events = app && QThread::currentThread() == app->thread();
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (run_events) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Deferred deletes are sent explicitly, since processEvents alone leaves deleteLater
      // requests posted.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::this_thread::sleep_for(poll);
  }
  return true;
}

bool PassQueuedEvents() {
  // The flag is shared, so a marker that runs after a timed-out return still writes to live
  // memory.
  auto back = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [back] { *back = true; },
      Qt::QueuedConnection);
  return WaitUntil([&back] { return *back; });
}

}  // namespace box::test
