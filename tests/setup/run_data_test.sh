#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_data_test.sh SOURCE_DIR WORK — the run command keeps what the box and
# the installer it hands over to write inside its build folder: a stand-in
# box, started by scripts/run.sh as it starts the real one, reports where
# setup.exe's desktop code would put the menu entry, its icons and the
# autostart entry, and where the cache goes.
set -euo pipefail
src=$1 work=$2
rm -rf -- "$work"
mkdir -p -- "$work/build/box" "$work/home" "$work/out"
cat > "$work/build/box/di_rar" <<'BOX'
#!/bin/sh
SITE=dev CODE=dev NAME_BYTES=
. "$DESKTOP_ENTRY"
desktop_data_home > "$OUT/data"
desktop_config_home > "$OUT/config"
printf '%s' "${XDG_CACHE_HOME:-$HOME/.cache}" > "$OUT/cache"
BOX
chmod +x "$work/build/box/di_rar"

env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u BOX_RUN_DATA \
  HOME="$work/home" BOX_BUILD_DIR="$work/build" BOX_RUN_SESSION=1 \
  DESKTOP_ENTRY="$src/tools/installer/desktop_entry.sh" OUT="$work/out" \
  bash "$src/scripts/run.sh"

failed=0
for what in data config cache; do
  where=$(cat -- "$work/out/$what")
  case "$where" in
    "$work/build/run-data/"*) echo "$what: $where" ;;
    *) echo "FAIL: the box's $what folder is $where, outside $work/build/run-data"; failed=1 ;;
  esac
done
if [ -n "$(ls -A -- "$work/home")" ]; then
  echo "FAIL: the home folder was written:"; ls -lAR -- "$work/home"; failed=1
fi
exit "$failed"
