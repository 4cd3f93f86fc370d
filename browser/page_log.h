// SPDX-License-Identifier: MIT
// The run-log lines a page's content causes (console lines, sub-frame
// loads, refused popups and navigations, its loads): each page has one
// budget of lines per window of time; past it they are counted, not
// written. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <QElapsedTimer>

class QObject;

namespace box {

// How many characters of a console message or an address a line keeps.
inline constexpr size_t kConsoleChars = 2000;

// A page's address for the run log: one line, bounded, no user part, query
// values or fragment.
std::string LogUrl(const std::string& url);

// The budget of one page. The count of the lines dropped in a window is
// written when the next line comes after it, when the window ends (from
// `owner`'s timer) or at Flush.
class PageLineBudget {
 public:
  explicit PageLineBudget(QObject* owner);

  void Write(const std::string& line);
  // Writes the count of the lines dropped, if any.
  void Flush();

 private:
  void StartWindow(int64_t at);

  QObject* const owner_;
  QElapsedTimer clock_;  // since the budget was made
  int64_t start_ = 0;
  int lines_ = 0;
  int dropped_ = 0;
};

// Shortens the window of a page's run-log budget (normally a minute).
void SetConsoleLogWindowForTest(int64_t ms);

}  // namespace box
