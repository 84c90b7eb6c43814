#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time:
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]
# Default 60 seconds, every fuzz/*_fuzz.cpp. Each target starts from its seed
# corpus in fuzz/corpus/<target> (never changed here); what it finds on the way
# goes to a scratch corpus under the build directory. A crash leaves its input
# in build-fuzz/artifacts/ and makes the script fail.
# ORIN_FUZZ_BUILD names the build directory (default build-fuzz),
# ORIN_FUZZ_CXX the compiler (default clang++-14).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
build="${ORIN_FUZZ_BUILD:-build-fuzz}"
cxx="${ORIN_FUZZ_CXX:-clang++-14}"

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz.sh: $cxx is missing (Debian packages clang-14 and libclang-rt-14-dev)" >&2
  exit 2
fi
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# The targets write their scratch files to the temporary directory: a memory
# file system makes them many times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Longest input per target: message texts get room for long lines and
# several 1024-byte pieces; packets for a few messages.
max_len() {
  case "$1" in
    message_text_fuzz) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

mkdir -p "$build/artifacts"
failed=0
for t in "${targets[@]}"; do
  seeds="fuzz/corpus/$t"
  work="$build/corpus/$t"
  mkdir -p "$work"
  echo "=== $t: ${seconds}s"
  # -timeout: one input may take at most 10 s; -rss_limit_mb: at most 2 GB.
  if ! "$build/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" 2>"$build/$t.log"; then
    echo "*** $t failed; the log is $build/$t.log, the input in $build/artifacts/"
    grep -E "ERROR|broke a promise|SUMMARY" "$build/$t.log" | head -5 || true
    failed=1
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/$t.log" | sort -u || true
  fi
done
exit "$failed"
