// SPDX-License-Identifier: MIT
#include "tests/support/wait.h"

#include <thread>

#include <QCoreApplication>
#include <QThread>

namespace box::test {

bool WaitUntil(const std::function<bool()>& cond,
               std::chrono::milliseconds limit,
               std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QCoreApplication* app = QCoreApplication::instance();
  const bool run_events = app && QThread::currentThread() == app->thread();
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (run_events) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace box::test
