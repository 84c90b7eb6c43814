#!/usr/bin/env bash
# The nodelist benchmark: a generated nodelist and a nodediff to the next
# week's list, brought up to date and compiled by notos /A on a board made by
# mkboard, beside Debian's nlpatch (the diff applied) and ifindex (the index
# built) on the same files in the same run.
#
#   bench/nodelist_bench.sh BIN_DIR TOOLS_DIR [WORK_DIR [LINES [DIFF_LINES]]]
#
# BIN_DIR holds notos and mkboard (a Release build), TOOLS_DIR gen_nodelist
# (bench/CMakeLists.txt). WORK_DIR (default /tmp/orin-nodelist-bench) is made
# anew; LINES (default 40000) is the size of the list, DIFF_LINES (default
# 6000) that of the diff. /A also runs on a list of a quarter of the size, to
# show that its memory does not grow with the list. Wall time is taken
# around each program alone, peak memory from /usr/bin/time -v; each run has a
# time-out (ORIN_BENCH_TIMEOUT seconds, default 600). The figures go to
# standard output and to WORK_DIR/results.txt.
set -euo pipefail

bin="$(realpath "$1")"
tools="$(realpath "$2")"
work="${3:-/tmp/orin-nodelist-bench}"
lines="${4:-40000}"
diff_lines="${5:-6000}"
limit="${ORIN_BENCH_TIMEOUT:-600}"
nlpatch=/usr/lib/ifmail/nlpatch
ifindex=/usr/lib/ifmail/ifindex

for p in "$bin/notos" "$bin/mkboard" "$tools/gen_nodelist"; do
  [ -x "$p" ] || { echo "nodelist_bench: $p is missing" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "nodelist_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"
results="$work/results.txt"
: >"$results"
say() { echo "$@" | tee -a "$results"; }
failed=0
problem() { say "*** $*"; failed=1; }
now() { date +%s.%N; }
peak_mb() { awk -F: '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$1"; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# timed NAME DIR OUTFILE COMMAND...: runs the command in DIR under time -v and
# a time-out; sets $elapsed.
timed() {
  local name="$1" dir="$2" out="$3"
  shift 3
  local start end rc=0
  start="$(now)"
  (cd "$dir" && /usr/bin/time -v -o "$work/$name.time" timeout --kill-after=10 "$limit" "$@") >"$out" 2>&1 || rc=$?
  end="$(now)"
  elapsed="$(seconds "$start" "$end")"
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then problem "$name timed out after ${limit}s"; fi
  if [ "$rc" -ne 0 ]; then problem "$name ended with $rc (output in $out)"; fi
  return 0
}

# run_notos NAME INPUT_DIR: a fresh board with the list and the diff, /A on it.
run_notos() {
  local name="$1" input="$2" board="$work/$1/board"
  mkdir -p "$work/$name"
  cat >"$work/$name/board.toml" <<'TOML'
[system]
name = "Nodelist Benchmark"
[[network]]
number = 2
name = "FidoNet"
systemid = "2:250/1"
server = "2:250/0"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail"
nodelist = "NODELIST"
zones = "1-4"
dial = ["1:100/1 1-11-111-1111 H E", "2:250/7 2-22-222-2222 H E"]
TOML
  "$bin/mkboard" "$work/$name/board.toml" "$board" >/dev/null
  # The tables are compiled before the run, as on a board in use.
  (cd "$board" && "$bin/notos" 0 NETWORKID=2 /C >/dev/null)
  cp "$input/NODELIST.002" "$input/NODEDIFF.009" "$board/netmail/"
  cat "$board/netmail/"* >/dev/null
  timed "$name" "$board" "$work/$name.out" "$bin/notos" 0 NETWORKID=2 /A
  cmp -s "$board/netmail/NODELIST.009" "$input/expected.009" || problem "$name: NODELIST.009 is not the list the diff gives"
  [ -s "$board/data/NETLIST.2" ] || problem "$name: no NETLIST.2"
}

say "=== Nodelist: generating a list of about $lines lines and a diff of about $diff_lines lines"
"$tools/gen_nodelist" "$work/input" "$lines" "$diff_lines" | tee -a "$results"
"$tools/gen_nodelist" "$work/quarter" "$((lines / 4))" "$((diff_lines / 4))" >/dev/null

say "--- notos 0 NETWORKID=2 /A"
run_notos notos "$work/input"
notos_s="$elapsed"
notos_mb="$(peak_mb "$work/notos.time")"
run_notos notos-quarter "$work/quarter"
quarter_mb="$(peak_mb "$work/notos-quarter.time")"
say "$(printf 'notos /A:        %7s s  peak %5s MB  (a quarter of the list: peak %s MB)  NETLIST %s lines' \
  "$notos_s" "$notos_mb" "$quarter_mb" "$(wc -l <"$work/notos/board/data/NETLIST.2")")"

if [ -x "$nlpatch" ] && [ -x "$ifindex" ]; then
  peer="$work/peer"
  mkdir -p "$peer"
  cp "$work/input/NODELIST.002" "$work/input/NODEDIFF.009" "$peer/"
  cat >"$peer/config" <<CFG
logfile $peer/log
debugfile $peer/debug
address 2:250/1
nodelist $peer/NODELIST.009
inbound $peer
outbound $peer
CFG
  cat "$peer/"* >/dev/null
  say "--- nlpatch NODELIST.002 NODEDIFF.009, then ifindex"
  timed nlpatch "$peer" "$work/nlpatch.out" "$nlpatch" "-I$peer/config" NODELIST.002 NODEDIFF.009
  nlpatch_s="$elapsed"
  timed ifindex "$peer" "$work/ifindex.out" "$ifindex" "-I$peer/config"
  ifindex_s="$elapsed"
  cmp -s "$peer/NODELIST.009" "$work/notos/board/netmail/NODELIST.009" || problem "nlpatch's list differs from notos's"
  both_s="$(awk -v a="$nlpatch_s" -v b="$ifindex_s" 'BEGIN { printf "%.3f", a + b }')"
  say "$(printf 'nlpatch:         %7s s  peak %5s MB' "$nlpatch_s" "$(peak_mb "$work/nlpatch.time")")"
  say "$(printf 'ifindex:         %7s s  peak %5s MB' "$ifindex_s" "$(peak_mb "$work/ifindex.time")")"
  say "$(printf 'nlpatch+ifindex: %7s s' "$both_s")"
  say "$(awk -v a="$notos_s" -v b="$both_s" 'BEGIN { if (b > 0) printf "notos /A takes %.2f times their combined time", a / b }')"
else
  say "(nlpatch or ifindex missing: Debian package ifmail)"
fi
exit "$failed"
