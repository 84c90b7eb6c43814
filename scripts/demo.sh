#!/usr/bin/env bash
# Installs the packages, builds, makes the demo board and runs the tosser on
# it: first without a switch (the usage text), then a toss run (/T) for the
# FidoNet network. ORIN_DEMO_DIR names the board directory (default
# /tmp/orin-demo, made anew); ORIN_SKIP_DEPS=1 skips the package installation.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ORIN_SKIP_DEPS:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
bash scripts/build.sh build
bin="$PWD/build"
board="${ORIN_DEMO_DIR:-/tmp/orin-demo}"

rm -rf "$board"
"$bin/mkboard" demo/board.toml "$board"
echo "Demo board made in $board"
cd "$board"

echo
echo "=== notos (no switch: the usage text)"
"$bin/notos"
echo
echo "=== notos 0 NETWORKID=2 /T (toss run for FidoNet on the local console)"
"$bin/notos" 0 NETWORKID=2 /T
echo
echo "=== the board directory after the run"
ls -l "$board"
