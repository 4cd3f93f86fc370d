// SPDX-License-Identifier: MIT
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/crash_handler.h"

namespace box::platform {
namespace {

constexpr size_t kPathCapacity = 4096;
constexpr size_t kVersionCapacity = 64;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Written by InstallCrashHandlers on the main thread before the handlers are
// installed; only read by the handler afterwards.
char g_folder[kPathCapacity];  // empty: no reports
char g_version[kVersionCapacity];
long g_utc_offset = 0;  // seconds east of UTC, taken at install time
std::atomic<bool> g_reporting{false};
alignas(16) char g_alt_stack[64 * 1024];

// Appends to a fixed buffer; never allocates, silently stops when full.
class Writer {
 public:
  Writer(char* buf, size_t size) : p_(buf), end_(buf + size - 1) { *p_ = 0; }

  Writer& Put(char c) {
    if (p_ == end_) return *this;
    *p_++ = c;
    *p_ = 0;
    return *this;
  }
  Writer& Text(const char* s) {
    while (*s) Put(*s++);
    return *this;
  }
  // Decimal, zero-padded to at least `width` digits.
  Writer& Dec(int64_t v, int width) {
    if (v < 0) {
      Put('-');
      v = -v;
    }
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) Put(digits[--n]);
    return *this;
  }
  // Upper-case hexadecimal, zero-padded to at least `width` digits.
  Writer& Hex(uint64_t v, int width) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) Put(digits[--n]);
    return *this;
  }
  size_t Length(const char* start) const {
    return static_cast<size_t>(p_ - start);
  }

 private:
  char* p_;
  char* end_;
};

int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// mkdir on every prefix of the path; errors are ignored.
void MakeFolderChain(char* path) {
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    ::mkdir(path, 0755);
    *p = '/';
  }
  ::mkdir(path, 0755);
}

uint64_t FaultAddress(int sig, const siginfo_t* info) {
  // Only faults raised by the kernel carry an address; for a signal sent by
  // kill() or raise() the field holds the sender's ids instead.
  if (!info || info->si_code <= 0 || sig == SIGABRT) return 0;
  return reinterpret_cast<uintptr_t>(info->si_addr);
}

// Opens the report for writing, owner-only whatever was there before. A
// link, FIFO or anything else in its place is removed, never written
// through or waited on; then the report is made afresh. -1 when neither
// works. Async-signal-safe.
int OpenReportFile(const char* path) {
  int flags =
      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path, flags, 0600);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      ::fchmod(fd, 0600);  // an older report of the same second kept its mode
      return fd;
    }
    if (fd >= 0) ::close(fd);
    ::unlink(path);
    flags |= O_EXCL;
  }
  return -1;
}

void WriteReport(int sig, uint64_t address) {
  if (g_folder[0] == 0) return;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  CivilTime t =
      CivilTimeFromSeconds(static_cast<int64_t>(now.tv_sec) + g_utc_offset);

  char path[kPathCapacity + 32];
  Writer name(path, sizeof path);
  name.Text(g_folder);
  MakeFolderChain(path);
  // "%04d%02d%02d%02d%02d%02d.log"
  name.Put('/').Dec(t.year, 4).Dec(t.month, 2).Dec(t.day, 2);
  name.Dec(t.hour, 2).Dec(t.minute, 2).Dec(t.second, 2).Text(".log");

  char text[512];  // the four lines never come near it
  Writer w(text, sizeof text);
  w.Text("time=").Dec(t.year, 4).Put('-').Dec(t.month, 2).Put('-');
  w.Dec(t.day, 2).Put(' ').Dec(t.hour, 2).Put(':').Dec(t.minute, 2).Put(':');
  w.Dec(t.second, 2).Text("\r\n");
  w.Text("code=0x").Hex(static_cast<uint32_t>(sig), 8).Text("\r\n");
  w.Text("address=").Hex(address, 8).Text("\r\n");
  w.Text("cef=").Text(g_version).Text("\r\n");

  const int fd = OpenReportFile(path);
  if (fd < 0) return;
  const char* p = text;
  size_t left = w.Length(text);
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n, left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  // One report per process: a second thread crashing meanwhile, or a fault
  // inside the report itself, goes straight to the default action.
  if (!g_reporting.exchange(true)) WriteReport(sig, FaultAddress(sig, info));
  // SA_RESETHAND has already restored the default action. The signal stays
  // blocked until the handler returns, then ends the process; a fault that
  // re-executes on return ends it the same way.
  ::raise(sig);
}

void InstallAltStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
    return;  // someone else already gave this thread one
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&ss, nullptr);
}

}  // namespace

CivilTime CivilTimeFromSeconds(int64_t seconds) {
  // Days to civil date after H. Hinnant's algorithm (eras of 400 years).
  int64_t days = FloorDiv(seconds, 86400);
  int64_t secs = seconds - days * 86400;
  int64_t z = days + 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  CivilTime t;
  t.year = static_cast<int>(yoe + era * 400 + (month <= 2));
  t.month = static_cast<int>(month);
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

void InstallCrashHandlers(const std::filesystem::path& folder,
                          std::string_view version_text) {
  const std::string& f = folder.native();
  if (f.size() < kPathCapacity) {
    std::memcpy(g_folder, f.c_str(), f.size() + 1);
  } else {
    g_folder[0] = 0;  // too long to hold: crashes go unreported
  }
  size_t n = std::min(version_text.size(), kVersionCapacity - 1);
  std::memcpy(g_version, version_text.data(), n);
  g_version[n] = 0;

  time_t now = ::time(nullptr);
  struct tm local {};
  g_utc_offset = ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;

  InstallAltStack();
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace box::platform
