// SPDX-License-Identifier: MIT
// Prints figures for the installer download: throughput of a 200 MB
// installer from the dev platform server on loopback, next to curl fetching
// the same file in the same run, and the main thread's longest stall while
// the box downloads (the lobby has to stay responsive meanwhile).
//   update_bench [--short] [MEGABYTES]
// --short: 8 MB, one round, a short idle meter (a few seconds; the test
// command runs it so that a bench that cannot finish shows).
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "state/site_config.h"
#include "tests/support/temp_dir.h"
#include "tools/devserver/platform_server.h"
#include "update/update_download.h"
#include "update/update_signature.h"

namespace {

namespace fs = std::filesystem;

struct BoxRun {
  double network_seconds = 0;  // first byte asked .. last byte in
  double total_seconds = 0;    // .. checked, renamed, recorded
  double cpu_seconds = 0;      // this process, the server's threads included
  double longest_stall_ms = 0;
  bool ok = false;
};

// Processor time (user and system) of this process or of its waited-for
// children. On a busy machine the wall clock says little; this does not move.
double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The main thread's gaps are measured with a 1 ms timer: a longer gap
// between two ticks is time the event loop could not serve the lobby.
BoxRun DownloadWithBox(const std::string& url, const std::string& sig) {
  BoxRun run;
  QElapsedTimer clock;
  QElapsedTimer tick;
  QTimer meter;
  meter.setTimerType(Qt::PreciseTimer);
  meter.setInterval(1);
  QObject::connect(&meter, &QTimer::timeout, [&] {
    double gap = tick.nsecsElapsed() / 1e6;
    if (gap > run.longest_stall_ms) run.longest_stall_ms = gap;
    tick.restart();
  });
  bool done = false;
  const double cpu_before = CpuSeconds(RUSAGE_SELF);
  clock.start();
  tick.start();
  meter.start();
  box::DownloadInstaller(
      url, "1.0.1", sig,
      [&](const box::DownloadEnd& end) {
        run.ok = end.ok();
        if (!run.ok)
          std::fprintf(stderr, "download failed: error %d, HTTP %d\n",
                       static_cast<int>(end.error), end.http_status);
        run.total_seconds = clock.nsecsElapsed() / 1e9;
        done = true;
      },
      [&](int percent, uint64_t, int64_t) {
        if (percent == 100) run.network_seconds = clock.nsecsElapsed() / 1e9;
      });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  meter.stop();
  run.cpu_seconds = CpuSeconds(RUSAGE_SELF) - cpu_before;
  return run;
}

// The same meter with nothing to do: what the machine's own load costs.
double IdleStall(int milliseconds) {
  QElapsedTimer tick, clock;
  QTimer meter;
  double longest = 0;
  meter.setTimerType(Qt::PreciseTimer);
  meter.setInterval(1);
  QObject::connect(&meter, &QTimer::timeout, [&] {
    longest = std::max(longest, tick.nsecsElapsed() / 1e6);
    tick.restart();
  });
  clock.start();
  tick.start();
  meter.start();
  while (clock.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return longest;
}

struct CurlRun {
  double seconds = -1;     // to the last byte on disk; -1: failed
  double cpu_seconds = 0;  // curl's and the server threads'
};

CurlRun DownloadWithCurl(const std::string& url, const fs::path& out) {
  std::string command = "curl -s -f -o '" + out.string() + "' '" + url + "'";
  const double cpu_before =
      CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  auto end = std::chrono::steady_clock::now();
  CurlRun run;
  run.cpu_seconds =
      CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - cpu_before;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    run.seconds = std::chrono::duration<double>(end - start).count();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = argc > 1 && std::string_view(argv[1]) == "--short";
  const int size_arg = short_run ? 2 : 1;
  const uint64_t megabytes = argc > size_arg
                                 ? std::strtoull(argv[size_arg], nullptr, 10)
                                 : (short_run ? 8 : 200);
  const int rounds = short_run ? 1 : 2;
  const int idle_ms = short_run ? 200 : 2000;
  QCoreApplication app(argc, argv);
  box::test::TempDir tmp;
  box::test::ScopedEnv local("LOCALAPPDATA", (tmp / "local").string());

  // An installer-sized file of bytes that do not compress away.
  const fs::path installer = tmp / "setup-1.0.1.exe";
  {
    std::ofstream out(installer, std::ios::binary);
    std::mt19937_64 random(42);
    std::string block(1 << 20, '\0');
    for (uint64_t m = 0; m < megabytes; ++m) {
      for (size_t i = 0; i < block.size(); i += 8) {
        uint64_t v = random();
        block.replace(i, 8, reinterpret_cast<const char*>(&v), 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  box::UpdateKeyPair key = box::NewUpdateKeyPair();
  const std::string sig = box::SignInstallerDigest(
      box::InstallerFileDigest(installer), "1.0.1", key.secret_key);

  box::g_site = box::DefaultSiteConfig();
  box::g_site.spid = "bench";
  box::g_site.update_key = key.public_key;
  box::dev::PlatformServer server;
  if (!server.Start(0) ||
      !server.OfferUpdateFile("1.0.1", installer, "", sig)) {
    std::fprintf(stderr, "server did not start\n");
    return 1;
  }
  const std::string url = server.OfferedUrl();
  const double mb = static_cast<double>(megabytes);

  std::printf(
      "installer download, %llu MB from the dev platform server on loopback\n",
      static_cast<unsigned long long>(megabytes));
  double best_curl = 0, best_box = 0, worst_stall = 0;
  double best_ratio = 0;  // box's time to ready over curl's last byte
  for (int round = 1; round <= rounds; ++round) {
    const CurlRun curl_run = DownloadWithCurl(url, tmp / "curl.out");
    const double curl = curl_run.seconds;
    fs::remove(tmp / "curl.out");
    BoxRun run = DownloadWithBox(url, sig);
    if (curl <= 0 || !run.ok) {
      std::fprintf(stderr, "round %d failed\n", round);
      return 1;
    }
    double box_rate = mb / run.network_seconds;
    double curl_rate = mb / curl;
    std::printf(
        "round %d: curl %.0f MB/s (%.2f s) | box %.0f MB/s (%.2f s to the last "
        "byte, %.2f s with signature check and rename) | longest main-thread "
        "stall %.1f ms\n",
        round, curl_rate, curl, box_rate, run.network_seconds,
        run.total_seconds, run.longest_stall_ms);
    std::printf(
        "round %d: processor time, the server's included: curl %.2f s, box "
        "%.2f s (%.2fx)\n",
        round, curl_run.cpu_seconds, run.cpu_seconds,
        run.cpu_seconds / curl_run.cpu_seconds);
    const double ratio = run.total_seconds / curl;
    std::printf(
        "round %d: ready (checked, renamed, recorded) after %.2f s = "
        "%.2fx curl's time to the last byte (goal <= 1.1x)\n",
        round, run.total_seconds, ratio);
    if (best_ratio == 0 || ratio < best_ratio) best_ratio = ratio;
    if (curl_rate > best_curl) best_curl = curl_rate;
    if (box_rate > best_box) best_box = box_rate;
    if (run.longest_stall_ms > worst_stall) worst_stall = run.longest_stall_ms;
  }
  std::printf(
      "idle event loop, same meter for %g s: longest gap %.1f ms "
      "(the machine's own scheduling noise)\n",
      idle_ms / 1000.0, IdleStall(idle_ms));
  std::printf(
      "best: box %.0f MB/s = %.0f%% of curl's %.0f MB/s (target >= 80%%); "
      "longest main-thread stall %.1f ms (target < 50 ms)\n",
      best_box, 100.0 * best_box / best_curl, best_curl, worst_stall);
  std::printf("best: ready after %.2fx curl's time to the last byte\n",
              best_ratio);
  server.Stop();
  return 0;
}
