// SPDX-License-Identifier: MIT
#include "browser/page_log.h"

#include <QObject>
#include <QTimer>

#include "base/run_log.h"
#include "base/text.h"
#include "base/url_text.h"

namespace box {
namespace {

// Run-log lines a page may cause per window of time.
constexpr int kPageLinesPerWindow = 100;

int64_t& ConsoleWindowSetting() {
  // The window is a minute unless SetConsoleLogWindowForTest changes it, and the change applies to
  // every budget at once.
  static int64_t ms = 60 * 1000;
  return ms;
}
int64_t ConsoleWindow() { return ConsoleWindowSetting(); }

}  // namespace

std::string LogUrl(const std::string& url) {
  // The address is redacted first and then bounded to kConsoleChars, so the cut never brings back
  // a removed part.
  return LogSafeText(RedactUrl(url), kConsoleChars);
}

PageLineBudget::PageLineBudget(QObject* owner) : owner_(owner) {
  clock_.start();
}

void PageLineBudget::StartWindow(int64_t at) {
  start_ = at;
  lines_ = 0;
}

void PageLineBudget::Write(const std::string& line) {
  const int64_t now = clock_.elapsed();
  // A line that comes after the window has ended first writes the old window's dropped count, then
  // opens a new window starting now.
  if (now - start_ >= ConsoleWindow()) {
    Flush();
    StartWindow(now);
  }
  if (lines_ >= kPageLinesPerWindow) {
    // Only the first drop in a window arms the timer. For a window from 0 to 60000 ms with its
    // first drop at 45000, the timer fires after 15000 ms, writes the count and opens a new window
    // even if no more lines come.
    if (dropped_++ == 0) {
      QTimer::singleShot(start_ + ConsoleWindow() - now, owner_, [this] {
        Flush();
        StartWindow(clock_.elapsed());
      });
    }
    return;
  }
  ++lines_;
  LogLine(line);
}

void PageLineBudget::Flush() {
  if (dropped_ == 0) return;
  LogLine("[ui] \u2026 " + std::to_string(dropped_) + " messages dropped");
  dropped_ = 0;
}

void SetConsoleLogWindowForTest(int64_t ms) { ConsoleWindowSetting() = ms; }

}  // namespace box
