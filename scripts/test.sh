#!/usr/bin/env bash
# Checks the formatting of every C++ file, builds the box and every test,
# then runs them all: unit and engine tests (offscreen Qt, real loopback
# HTTP, real files), and beside them each fuzz target for a few seconds.
# Usage: scripts/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

# The time of each phase, printed at the end of the run.
phases=()
phase_start=$SECONDS
phase_done() {
  phases+=("$(printf '%-10s %4d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}
trap 'printf "phases:\n"; printf "  %s\n" "${phases[@]}"' EXIT

./scripts/setup.sh
phase_done set-up
# Every C++ file as .clang-format formats it, before anything is built.
./scripts/check_format.sh
phase_done format

jobs=$(nproc)
build=${BOX_BUILD_DIR:-build}
# clang (scripts/setup.sh installs it) compiles the test code a third faster
# than GCC, and the box's own code a sixth. A build folder keeps the
# compiler it was first made with.
export CXX=${CXX:-clang++}
# A compiler cache, where there is one, makes a rebuild after a small
# change or of a second checkout cheap.
# Paths inside the checkout are hashed relative to it, so that a clone at
# another path hits the cache too.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi

# Fuzz targets need clang's libFuzzer; they get a build of their own, made
# after the main build. Made beside it, both took longer than one after the
# other (116 s more against 54 s); made at a low priority beside the tests,
# it got so little of the cores that it finished after them.
fuzz=$build-fuzz
fuzz_build() {
  cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DBOX_TESTS=OFF -DBOX_FUZZ=ON "${launcher[@]}" >/dev/null &&
    cmake --build "$fuzz" -j "$jobs" --target box_fuzz
}

# The fuzzing runs at the lowest priority beside the tests, which spend much
# of their time waiting on the engine. Each fuzz target runs for 20 s
# (BOX_FUZZ_SECONDS), one per core at a time, and leaves its log and exit
# status.
fuzz_run() {
  local seconds=${BOX_FUZZ_SECONDS:-20} names=() target name corpus failed=0
  for target in "$fuzz"/fuzz/fuzz_*; do
    [[ -x $target ]] || continue
    name=$(basename "$target")
    names+=("$name")
    corpus="$fuzz/corpus/$name"
    mkdir -p "$corpus"
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    echo "fuzz: $name for ${seconds}s"
    (
      rc=0
      "$target" -max_total_time="$seconds" -max_len=4096 "$corpus" \
        2>"$fuzz/$name.log" || rc=$?
      echo "$rc" >"$fuzz/$name.rc"
    ) &
  done
  wait
  for name in "${names[@]}"; do
    if [[ $(cat "$fuzz/$name.rc") == 0 ]]; then
      echo "fuzz: $name: $(grep -E "^Done|#[0-9]+.*DONE" "$fuzz/$name.log" | tail -n 1)"
    else
      tail -n 40 "$fuzz/$name.log"
      echo "fuzz: $name FAILED"
      failed=1
    fi
  done
  return $failed
}

# Whatever runs in the background, each in a session of its own, ends with
# the run.
background=()
trap 'for pid in "${background[@]}"; do kill -- -"$pid" 2>/dev/null; done
  printf "phases:\n"; printf "  %s\n" "${phases[@]}"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOX_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
phase_done build
if [[ -z "${BOX_SKIP_FUZZ:-}" ]]; then
  fuzz_build >"$fuzz-build.log" 2>&1 || { cat "$fuzz-build.log"; echo "fuzz: the build FAILED"; exit 1; }
  phase_done fuzz-build
fi

fuzz_pid=
if [[ -z "${BOX_SKIP_FUZZ:-}" ]]; then
  # Where the kernel groups the processes of a session for scheduling
  # (autogroup), a new session competes with the tests as an equal, nice or
  # not: the group itself is set to the lowest priority.
  setsid nice -n 19 bash -c "echo 19 >/proc/self/autogroup 2>/dev/null || true
    set -euo pipefail; $(declare -f fuzz_run)
    $(declare -p fuzz jobs); fuzz_run" \
    >"$fuzz.log" 2>&1 &
  fuzz_pid=$!
  background+=("$fuzz_pid")
fi

export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
phase_done tests

if [[ -n $fuzz_pid ]]; then
  rc=0
  wait "$fuzz_pid" || rc=$?
  background=()
  cat "$fuzz.log"
  phase_done fuzz-wait
  ((rc == 0)) || { echo "fuzz: FAILED (log: $fuzz.log)"; exit 1; }
fi
