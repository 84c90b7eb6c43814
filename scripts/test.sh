#!/usr/bin/env bash
# Installs the packages, builds and runs the whole test suite:
#   scripts/test.sh [BUILD_DIR [CMAKE_ARGS...]]
# ORIN_SKIP_DEPS=1 skips the package installation.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ORIN_SKIP_DEPS:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
build_dir="${1:-build}"
shift || true
bash scripts/build.sh "$build_dir" "$@"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
