#!/usr/bin/env bash
# Builds the box for the default site and starts it against the dev platform
# server (started here on the site's port when nothing answers there yet).
# Without a display the box runs on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=${BOX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target di_rar dev_platform_server

server="$build/tools/devserver/dev_platform_server"
if [[ -x $server ]] && ! curl -s -o /dev/null --max-time 1 http://127.0.0.1:18765/boxapi/version; then
  "$server" --port 18765 --data "$build/devserver-data" &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    curl -s -o /dev/null --max-time 1 http://127.0.0.1:18765/boxapi/version && break
    sleep 0.1
  done
fi

box="$build/box/di_rar"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" "$box" "$@"
else
  "$box" "$@"
fi
