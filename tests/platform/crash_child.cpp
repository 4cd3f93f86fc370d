// SPDX-License-Identifier: MIT
// Test program: installs the crash filter for the program folder given as
// first argument, then dies the way the second argument names:
// SEGV (write to address 0x20), FPE (integer division by zero), ABRT
// (abort()), ILL (trap instruction), BUS (raised), STACK (stack overflow).

#include <sys/prctl.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/crash_log.h"
#include "base/program_dir.h"

namespace {

volatile int g_never = -1;  // keeps the recursion below from looking endless

int Recurse(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (depth == g_never) return 0;
  return Recurse(depth + 1) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  ::prctl(PR_SET_DUMPABLE, 0);  // the test wants the report, not a core file
  box::SetProgramDirForTest(argv[1]);
  box::InstallCrashFilter();

  std::string_view how = argv[2];
  if (how == "SEGV") {
    volatile uintptr_t address = 0x20;
    *reinterpret_cast<volatile int*>(address) = 1;
  } else if (how == "FPE") {
    volatile int dividend = 7, divisor = 0;  // both unknown to the compiler
    volatile int quotient = dividend / divisor;
    (void)quotient;
  } else if (how == "ABRT") {
    std::abort();
  } else if (how == "ILL") {
    __builtin_trap();
  } else if (how == "BUS") {
    std::raise(SIGBUS);
  } else if (how == "STACK") {
    return Recurse(0);
  }
  return 3;
}
