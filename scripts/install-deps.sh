#!/usr/bin/env bash
# Installs what building, testing, packaging and the demo need (Debian 12).
# Run as root, or as a user who may use sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libtomlplusplus-dev libfmt-dev nettle-dev
  zip unzip arj arc lhasa nomarch crashmail tmux lrzsz socat ifcico binkd
  clang-14 libclang-rt-14-dev time
  mandoc dpkg-dev file logrotate
)

run() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

export DEBIAN_FRONTEND=noninteractive
run apt-get update
run apt-get install -y --no-install-recommends "${packages[@]}"
