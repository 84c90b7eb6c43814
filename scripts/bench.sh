#!/usr/bin/env bash
# Builds the programs (Release) and the benchmark's tools, then runs the toss
# benchmark and prints its figures:
#   scripts/bench.sh [SETS [OUT_MEGABYTES]]
# or the nodelist benchmark (bench/nodelist_bench.sh):
#   scripts/bench.sh nodelist [LINES [DIFF_LINES]]
# SETS (default "10000msgs 100000msgs") are the inbound sets, each a number
# of messages or of megabytes, OUT_MEGABYTES (default 50) the size of the
# pending queue of the outbound half. ORIN_BENCH_BUILD
# names the build directory (default build-bench), ORIN_BENCH_DIR the work
# directory (default /tmp/orin-bench, made anew), ORIN_BENCH_TIMEOUT the
# time-out of each program run in seconds (default 1800). With
# ORIN_BENCH_MICRO=1 the Google Benchmark programs (bench/*_bench.cpp) run too.
set -euo pipefail
cd "$(dirname "$0")/.."

nodelist=0
if [ "${1:-}" = nodelist ]; then
  nodelist=1
  shift
fi
sets="${1:-10000msgs 100000msgs}"
out_megabytes="${2:-50}"
build="${ORIN_BENCH_BUILD:-build-bench}"
work="${ORIN_BENCH_DIR:-/tmp/orin-bench}"

# -O2: GCC 12 at -O3 gives false -Wrestrict warnings inside std::string.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DORIN_TESTS=OFF -DORIN_BENCH=ON >/dev/null
ninja -C "$build" notos mkboard $(cd bench && ls *_bench.cpp 2>/dev/null | sed 's/\.cpp$//')
cmake -S bench -B "$build/tools" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build/tools"

if [ "${ORIN_BENCH_MICRO:-0}" = 1 ]; then
  for b in bench/*_bench.cpp; do
    [ -e "$b" ] || continue
    name="$(basename "$b" .cpp)"
    echo "=== $name"
    "$build/$name" --benchmark_min_time=0.5
  done
fi

if [ "$nodelist" = 1 ]; then
  exec bash bench/nodelist_bench.sh "$build" "$build/tools" "${ORIN_BENCH_DIR:-/tmp/orin-nodelist-bench}" "${1:-40000}" "${2:-6000}"
fi
bash bench/toss_bench.sh "$build" "$build/tools" "$work" "$sets" "$out_megabytes"
