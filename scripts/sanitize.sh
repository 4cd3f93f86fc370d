#!/usr/bin/env bash
# Builds the tests that run the engine with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of their own (build-asan),
# and runs them; any report fails the run. Not part of scripts/test.sh: it
# takes about as long again.
# Usage: scripts/sanitize.sh [test target...]
#   e.g. scripts/sanitize.sh browser_engine_tests browser_long_session_test
#   (default: every test target that starts the engine)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=${BOX_ASAN_DIR:-build-asan}
jobs=${BOX_JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null

# The system's engine library deletes some objects through a base class of
# another size, which AddressSanitizer would stop at during start-up, and
# keeps memory until the process ends (scripts/lsan.supp). The build's own
# tools run sanitized too, but what they hold at their end is not checked.
asan=new_delete_type_mismatch=0
export ASAN_OPTIONS=$asan:detect_leaks=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen

if (($#)); then
  cmake --build "$build" -j "$jobs" --target "$@"
  labels=$(IFS='|'; echo "$*")
  export ASAN_OPTIONS=$asan
  (cd "$build" && ctest --output-on-failure --timeout 1200 -L "^engine-($labels)\$")
else
  cmake --build "$build" -j "$jobs" --target box_engine_tests
  export ASAN_OPTIONS=$asan
  (cd "$build" && ctest --output-on-failure --timeout 1200 -L '^engine-')
fi
