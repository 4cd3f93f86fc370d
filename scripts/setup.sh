#!/usr/bin/env bash
# Installs what building, running and testing the box needs on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  nlohmann-json3-dev libsodium-dev libssl-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libxcb1-dev libx11-dev libxfixes-dev
  clang libclang-rt-14-dev clang-format lld
  xvfb xauth openbox xdotool x11-utils trayer curl nodejs npm
  fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# nodejs/npm may come from elsewhere than Debian; a working npm is enough.
if command -v npm >/dev/null 2>&1; then
  tmp=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Flash player bundled with the box: the npm packages pinned by
# package-lock.json, installed again when the lock file changes.
cd "$(dirname "$0")/.."
stamp=node_modules/.box-lock
if [[ ! -f node_modules/@ruffle-rs/ruffle/ruffle.js ]] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: installing the npm packages (Flash player)"
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
