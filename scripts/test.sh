#!/usr/bin/env bash
# Checks the formatting of every C++ file, builds the box and every test,
# then runs them all: unit and engine tests (offscreen Qt, real loopback
# HTTP, real files), then each fuzz target for a few seconds.
# Usage: scripts/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# Every C++ file as .clang-format formats it, before anything is built.
./scripts/check_format.sh

jobs=$(nproc)
build=${BOX_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOX_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")

# Fuzz targets need clang's libFuzzer; they get a build of their own.
if [[ -z "${BOX_SKIP_FUZZ:-}" ]]; then
  fuzz="$build-fuzz"
  cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DBOX_TESTS=OFF -DBOX_FUZZ=ON >/dev/null
  cmake --build "$fuzz" -j "$jobs" --target box_fuzz
  seconds=${BOX_FUZZ_SECONDS:-10}
  for target in "$fuzz"/fuzz/fuzz_*; do
    [[ -x $target ]] || continue
    name=$(basename "$target")
    corpus="$fuzz/corpus/$name"
    mkdir -p "$corpus"
    echo "fuzz: $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -max_len=4096 "$corpus" 2>"$fuzz/$name.log" \
      || { tail -n 40 "$fuzz/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
    grep -E "^Done|#[0-9]+.*DONE" "$fuzz/$name.log" | tail -n 1 || true
  done
fi
