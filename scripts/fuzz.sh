#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them for a bounded time:
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]
#   scripts/fuzz.sh --merge [TARGET...]
# Default 60 seconds, every fuzz/*_fuzz.cpp. The targets run side by side,
# as many at a time as the machine has processors (ORIN_FUZZ_JOBS), each for
# its own time. Each target starts from its kept corpus in
# fuzz/corpus/<target> (never changed by a run) and the scratch corpus under
# the build directory, where what it finds on the way goes; a later run goes
# on from both. A crash leaves its input in build-fuzz/artifacts/ and makes
# the script fail.
#
# --merge minimises what the runs found into the kept corpus: the named seeds
# of fuzz/corpus/<target> (those make_seeds writes, and inputs kept by hand)
# stay, and of everything else in fuzz/corpus/<target> and the scratch corpus
# only the inputs that reach code the others do not are kept (libFuzzer's
# -merge=1 counting edges, not how often they run: a small corpus that covers
# every edge found), under their hash names. The targets are merged side by side too.
#
# ORIN_FUZZ_TIMEOUT is the longest one input may take, in seconds of the
# clock (default 10): a long run niced on a busy machine gets little
# processor time at moments and should allow more (120), or the waiting
# counts as a hang.
#
# ORIN_FUZZ_BUILD names the build directory (default build-fuzz),
# ORIN_FUZZ_CXX the compiler (default clang++-14), ORIN_FUZZ_JOBS the number of
# targets run at a time (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

merge=0
if [ "${1:-}" = "--merge" ]; then
  merge=1
  shift
  seconds=0
else
  seconds="${1:-60}"
  shift || true
fi
build="${ORIN_FUZZ_BUILD:-build-fuzz}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cxx="${ORIN_FUZZ_CXX:-clang++-14}"
jobs="${ORIN_FUZZ_JOBS:-$(nproc)}"
timeout="${ORIN_FUZZ_TIMEOUT:-10}"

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
# several 1024-byte pieces, queue files for a few entries of 582-byte headers
# and their texts; packets for a few messages.
max_len() {
  case "$1" in
    message_text_fuzz | queue_pack_fuzz) echo 16384 ;;
    subscriber_file_fuzz) echo 4096 ;;
    *) echo 8192 ;;
  esac
}

# libFuzzer's hash names: 40 hexadecimal digits.
hashed() { [[ "$(basename "$1")" =~ ^[0-9a-f]{40}$ ]]; }

merge_target() {
  local t="$1" kept="fuzz/corpus/$1" work="$build/corpus/$1" fresh
  fresh="$(mktemp -d)"
  mkdir -p "$kept" "$work"
  for f in "$kept"/*; do
    [ -f "$f" ] && ! hashed "$f" && cp "$f" "$fresh/"
  done
  # A copy of the scratch corpus: a run of the target may change it meanwhile.
  mkdir "$fresh.found"
  cp -r "$work/." "$fresh.found/" 2>/dev/null || true
  if ! "$build/$t" -merge=1 -use_counters=0 -max_len="$(max_len "$t")" -timeout="$timeout" -rss_limit_mb=2048 \
      "$fresh" "$kept" "$fresh.found" >"$build/$t.merge.log" 2>&1; then
    echo "*** $t: the merge failed; the log is $build/$t.merge.log"
    rm -rf "$fresh" "$fresh.found"
    return 1
  fi
  for f in "$kept"/*; do
    [ -f "$f" ] && hashed "$f" && rm "$f"
  done
  for f in "$fresh"/*; do
    [ -f "$f" ] && hashed "$f" && cp "$f" "$kept/"
  done
  rm -rf "$fresh" "$fresh.found"
  echo "=== $t: $(find "$kept" -type f | wc -l) inputs kept in $kept"
}

run_target() {
  local t="$1" work="$build/corpus/$1"
  mkdir -p "$work"
  # -timeout: one input may take at most that long; -rss_limit_mb: at most 2 GB.
  # The paths are absolute: the targets work in their board's directory.
  if ! "$build/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout="$timeout" -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "$work" "$root/fuzz/corpus/$t" \
      >"$build/$t.log" 2>&1; then
    {
      echo "*** $t failed; the log is $build/$t.log, the input in $build/artifacts/"
      grep -E "ERROR|broke a promise|SUMMARY" "$build/$t.log" | head -5 || true
    } >"$build/$t.result"
    return 1
  fi
  {
    echo "=== $t: ${seconds}s"
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/$t.log" | sort -u || true
    grep -E "^#[0-9]+" "$build/$t.log" | tail -1 || true
  } >"$build/$t.result"
}

failed=0
if [ "$merge" -eq 1 ]; then
  for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    merge_target "$t" >"$build/$t.result" &
  done
  wait || true
  for t in "${targets[@]}"; do
    cat "$build/$t.result"
    if ! grep -q '^=== ' "$build/$t.result"; then failed=1; fi
  done
  exit "$failed"
fi

mkdir -p "$build/artifacts"
echo "=== ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
for t in "${targets[@]}"; do
  rm -f "$build/$t.result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait || true
for t in "${targets[@]}"; do
  if [ -f "$build/$t.result" ]; then cat "$build/$t.result"; else echo "*** $t: no result"; failed=1; fi
  if grep -q '^\*\*\*' "$build/$t.result" 2>/dev/null; then failed=1; fi
done
exit "$failed"
