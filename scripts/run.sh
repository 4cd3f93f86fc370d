#!/usr/bin/env bash
# Builds the box for the default site and starts it against the dev platform
# server (started here on the site's port when nothing answers there yet).
# Without a display the box runs on a virtual one (Xvfb).
#
# Updates: a build with the dev update key (sites/dev.json by default) also
# makes the installer of the next version, signed with the key kept in the
# build folder, and the server started here offers it. The box's per-user
# files (preferences, update folder, install record) live in
# <build>/run-data, so an update installs into <build>/run-data/VEMOBox/<site>/box
# and never over <build>/box or anything in the home folder. The desktop's
# per-user folders point there too (data, config, cache), so the installed
# box's menu entry and icons, an autostart entry and the box's key file stay
# in the build folder.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

build=${BOX_BUILD_DIR:-build}
box="$build/box/di_rar"
export LOCALAPPDATA=${BOX_RUN_DATA:-$(realpath -m "$build")/run-data}

# Processes started by the update hand-over of the box with id $1 (the
# watchdog and the installer it runs): they carry UPD_PID=$1.
handover_pids() {
  local f
  for f in /proc/[0-9]*/environ; do
    if grep -qzx "UPD_PID=$1" "$f" 2>/dev/null; then
      f=${f#/proc/}
      echo "${f%/environ}"
    fi
  done
}

# Boxes running from a folder an installer recorded below the data root.
installed_box_pids() {
  local record dir f
  for record in "$LOCALAPPDATA"/VEMOBox/*/install.path; do
    [[ -f $record ]] || continue
    IFS= read -r dir < "$record" || continue
    for f in /proc/[0-9]*/exe; do
      if [[ $(readlink "$f" 2>/dev/null) == "$dir/di_rar" ]]; then
        f=${f#/proc/}
        echo "${f%/exe}"
      fi
    done
  done
}

# Runs the box, then stays while what it handed over at its end runs: the
# watchdog installing the downloaded update, and the box that the installer
# starts again when the player chose to restart. So the server and the
# display stay up for them. The watchdog may be done before the box's process
# has fully ended, so the restarted box is looked for in any case. Returns
# the first box's exit code.
run_box() {
  local rc=0 pid said='' installed='' record started
  # The box and what it hands over write no file in the home folder (the
  # build before them keeps the user's own caches).
  export XDG_DATA_HOME=$LOCALAPPDATA/desktop/data
  export XDG_CONFIG_HOME=$LOCALAPPDATA/desktop/config
  export XDG_CACHE_HOME=$LOCALAPPDATA/desktop/cache
  started=$(date +%s)
  "$box" "$@" &
  pid=$!
  wait "$pid" || rc=$?
  while [[ -n $(handover_pids "$pid") ]]; do
    [[ -n $said ]] || echo "run.sh: installing the downloaded update…"
    said=1
    sleep 0.5
  done
  for record in "$LOCALAPPDATA"/VEMOBox/*/install.path; do
    if [[ -f $record && $(stat -c %Y "$record") -ge $started ]]; then
      echo "run.sh: the update is installed in $(<"$record")"
      installed=1
    fi
  done
  if [[ -n $said ]]; then
    [[ -n $installed ]] ||
      echo "run.sh: the update was not installed; the box tries again at its next start"
    sleep 1  # the installer's restart of the box is on its way
  fi
  said=''
  while [[ -n $(installed_box_pids) ]]; do
    [[ -n $said ]] || echo "run.sh: the updated box is running; waiting until it closes"
    said=1
    sleep 1
  done
  return "$rc"
}

# Under the virtual display: only the box part.
if [[ ${BOX_RUN_SESSION:-} == 1 ]]; then
  run_box "$@"
  exit
fi

./scripts/setup.sh
export CXX=${CXX:-clang++}  # as scripts/test.sh builds, in the same folder
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target di_rar dev_platform_server \
  box_dev_update

# The signed installer of the next version, when this build makes one.
offer=()
version=$(sed -n 's/^BOX_DEV_UPDATE_VERSION:STRING=//p' "$build/CMakeCache.txt")
setup="$build/dev-update/setup-$version.exe"
if [[ -n $version && -f $setup && -f $setup.sig ]]; then
  offer=(--offer-update "$version:$setup:$setup.sig")
fi

server="$build/tools/devserver/dev_platform_server"
if [[ -x $server ]] && ! curl -s -o /dev/null --max-time 1 http://127.0.0.1:18765/boxapi/version; then
  # A ready account for the player, and one to add as an alt.
  "$server" --port 18765 --data "$build/devserver-data" "${offer[@]}" \
    --account demo:demo1234 --account demo2:demo1234 &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    curl -s -o /dev/null --max-time 1 http://127.0.0.1:18765/boxapi/version && break
    sleep 0.1
  done
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  BOX_RUN_SESSION=1 xvfb-run -a -s "-screen 0 1600x1000x24" "$self" "$@"
else
  run_box "$@"
fi
