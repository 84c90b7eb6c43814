#!/usr/bin/env bash
# Configures and builds the gateway: scripts/build.sh [BUILD_DIR [CMAKE_ARGS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${ORIN_BUILD_TYPE:-Debug}" "$@"
ninja -C "$build_dir"
