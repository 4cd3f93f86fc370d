#!/usr/bin/env bash
# Checks the formatting of every C++ file, builds the box and every test,
# then runs them all: unit and engine tests (offscreen Qt, real loopback
# HTTP, real files), then each fuzz target for a few seconds.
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
# A compiler cache, where there is one, makes a rebuild after a small
# change or of a second checkout cheap.
# Paths inside the checkout are hashed relative to it, so that a clone at
# another path hits the cache too.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOX_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
phase_done build

export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
phase_done tests

# Fuzz targets need clang's libFuzzer; they get a build of their own.
if [[ -z "${BOX_SKIP_FUZZ:-}" ]]; then
  fuzz="$build-fuzz"
  cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DBOX_TESTS=OFF -DBOX_FUZZ=ON "${launcher[@]}" >/dev/null
  cmake --build "$fuzz" -j "$jobs" --target box_fuzz
  phase_done fuzz-build
  # One target per core at a time; each leaves its log and exit status.
  seconds=${BOX_FUZZ_SECONDS:-10}
  names=()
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
  failed=0
  for name in "${names[@]}"; do
    if [[ $(cat "$fuzz/$name.rc") == 0 ]]; then
      echo "fuzz: $name: $(grep -E "^Done|#[0-9]+.*DONE" "$fuzz/$name.log" | tail -n 1)"
    else
      tail -n 40 "$fuzz/$name.log"
      echo "fuzz: $name FAILED"
      failed=1
    fi
  done
  ((failed == 0)) || exit 1
  phase_done fuzz
fi
