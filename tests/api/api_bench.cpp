// SPDX-License-Identifier: MIT
// API request figures against the dev platform server on loopback: round
// trip (median, p99), throughput with many requests in flight, and resident
// memory around a long run of requests. Prints figures; asserts nothing
// beyond every request being answered (exit 1 otherwise).
//   api_bench [--short]
// --short sends a few hundred requests instead (a few seconds; the test
// command runs it so that a bench that cannot finish shows).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>

#include "api/api_request.h"
#include "app/box_context.h"
#include "base/program_dir.h"
#include "base/run_log.h"
#include "profile/account_profile.h"
#include "state/site_config.h"
#include "tests/support/temp_dir.h"
#include "tools/devserver/platform_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Requests per step: the full figures, or a small round of each.
struct Sizes {
  int warm_up = 50;
  int round_trips = 1000;
  int throughput = 5000;
  int memory = 10000;  // per memory round
};

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void WaitFor(const bool& flag) {
  while (!flag) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs `total` requests keeping `in_flight` of them running; returns the
// seconds taken and counts failures.
double RunLoad(const std::string& url, int total, int in_flight,
               int* failures) {
  int started = 0;
  int finished = 0;
  bool all_done = total == 0;
  std::function<void()> start_one;
  start_one = [&] {
    ++started;
    box::SendApiRequest(url, false, "", box::AccountProfile(0),
                        [&](bool ok, int, std::string) {
                          if (!ok) ++*failures;
                          ++finished;
                          if (started < total) start_one();
                          if (finished == total) all_done = true;
                        });
  };
  const auto begin = Clock::now();
  for (int i = 0; i < std::min(in_flight, total); ++i) start_one();
  WaitFor(all_done);
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  Sizes sizes;
  if (argc == 2 && std::string_view(argv[1]) == "--short")
    sizes = {.warm_up = 5, .round_trips = 50, .throughput = 200, .memory = 200};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  box::test::TempDir dir;
  box::test::ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
  box::test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  box::test::ScopedEnv home("HOME", (dir / "home").string());
  box::SetProgramDirForTest(dir / "program");
  box::OpenRunLog(dir / "box.log");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Ends the run's state in order when the benchmark returns.
  const box::BoxContext context(std::make_unique<QApplication>(argc, argv));

  box::dev::PlatformServer server;
  if (!server.Start(0)) {
    std::fprintf(stderr, "cannot start the dev platform server\n");
    return 1;
  }
  box::g_site.api_base = server.BaseUrl();
  const std::string url = box::ApiUrl("/boxapi/servers?gid=1");
  int failures = 0;

  RunLoad(url, sizes.warm_up, 1, &failures);  // warm up: profile, connections

  std::vector<double> trips;
  for (int i = 0; i < sizes.round_trips; ++i) {
    bool done = false;
    const auto begin = Clock::now();
    box::SendApiRequest(url, false, "", box::AccountProfile(0),
                        [&](bool ok, int, std::string) {
                          if (!ok) ++failures;
                          done = true;
                        });
    WaitFor(done);
    trips.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - begin)
            .count());
  }
  std::sort(trips.begin(), trips.end());
  std::printf(
      "round trip over %d sequential GETs: median %.0f us, p99 %.0f us\n",
      sizes.round_trips, trips[trips.size() / 2],
      trips[trips.size() * 99 / 100]);

  const double seconds = RunLoad(url, sizes.throughput, 50, &failures);
  std::printf("throughput, 50 in flight: %.0f requests/s (%d in %.2f s)\n",
              sizes.throughput / seconds, sizes.throughput, seconds);

  server.ClearRequests();
  const long before = ResidentKiB();
  RunLoad(url, sizes.memory, 50, &failures);
  server.ClearRequests();
  QCoreApplication::processEvents();
  const long after = ResidentKiB();
  std::printf("VmRSS before %d requests: %ld KiB, after: %ld KiB (%+ld KiB)\n",
              sizes.memory, before, after, after - before);
  // A second round tells warm-up (allocator arenas, connection pools) from
  // growth per request: a leak keeps growing here too.
  RunLoad(url, sizes.memory, 50, &failures);
  server.ClearRequests();
  QCoreApplication::processEvents();
  const long again = ResidentKiB();
  std::printf("VmRSS after %d more requests: %ld KiB (%+ld KiB)\n",
              sizes.memory, again, again - after);
  std::printf("failed requests: %d\n", failures);

  server.Stop();
  return failures == 0 ? 0 : 1;
}
