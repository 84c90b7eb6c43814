#!/usr/bin/env bash
# The FidoNet transfer benchmark: one file of random bytes sent by ktx
# through the modem bridge on one call, by XModem with SEAlink windows
# (-XS into -XR) and by ZModem (-ZS into -ZR, lrzsz), alternately in each
# round, so that both meet the same line and the same machine.
#
#   bench/fts_bench.sh BIN_DIR [WORK_DIR [MEGABYTES [RUNS]]]
#
# BIN_DIR holds ktx, mkboard and modembridge (a Release build); WORK_DIR
# (default /tmp/orin-fts-bench) is made anew; MEGABYTES (default 2) is the
# file's size; RUNS (default 3) the number of rounds. A rate is the file's
# bytes over the wall time of the sending ktx; the receiving one is started
# a moment before (the ZModem receiver first waits for a quiet line, which is
# not the transfer's time). The files that arrived are compared. The medians of the
# rounds and their ratio go to standard output and WORK_DIR/results.txt.
set -euo pipefail

bin="$(realpath "$1")"
work="${2:-/tmp/orin-fts-bench}"
megabytes="${3:-2}"
runs="${4:-3}"

for p in ktx mkboard modembridge; do
  [ -x "$bin/$p" ] || { echo "fts_bench: $bin/$p is missing" >&2; exit 2; }
done
for p in sz rz; do
  command -v "$p" >/dev/null || { echo "fts_bench: $p is missing" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work"
results="$work/results.txt"
: >"$results"
say() { echo "$@" | tee -a "$results"; }
now() { date +%s.%N; }
mb_rate() { awk -v b="$1" -v a="$2" -v z="$3" 'BEGIN { s = z - a; if (s > 0) printf "%.2f", b / 1048576 / s; else print "-" }'; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The bridge with two lines; line1 calls line2.
cat >"$work/bridge.toml" <<EOF
ring_interval = 0.1
carrier_drop_delay = 0.1
[[line]]
name = "line1"
link = "$work/line1"
[[line]]
name = "line2"
link = "$work/line2"
[phonebook]
"1002" = "line2"
EOF
"$bin/modembridge" "$work/bridge.toml" >"$work/bridge.out" 2>"$work/bridge.log" &
bridge=$!
trap 'kill "$bridge" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^ready' "$work/bridge.out" && break; sleep 0.1; done
grep -q '^ready' "$work/bridge.out" || { echo "fts_bench: the modem bridge did not start" >&2; exit 1; }

# Board A on line1, board B on line2.
for side in A:line1 B:line2; do
  name="${side%%:*}" link="${side#*:}"
  cat >"$work/$name.toml" <<EOF
[system]
[[network]]
number = 2
name = "FidoNet"
systemid = "1:105/42"
server = "1:105/1"
netdir = "netmail"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "echomail"
nodelist = "NODELIST"
[[channel]]
number = 1
port = 1
speed = 38400
[ports]
COM1 = "$work/$link"
EOF
  "$bin/mkboard" "$work/$name.toml" "$work/$name" >/dev/null
done
a="$work/A" b="$work/B"

# The call: both lines held open (raw) by this script while the rounds run.
stty -F "$work/line1" raw -echo
stty -F "$work/line2" raw -echo
exec 3<>"$work/line1" 4<>"$work/line2"
printf 'ATDT1002\r' >&3
timeout 10 grep -q -m1 RING <&4 || { echo "fts_bench: no RING" >&2; exit 1; }
printf 'ATA\r' >&4
timeout 10 grep -q -m1 CONNECT <&4 || { echo "fts_bench: line2 did not connect" >&2; exit 1; }
timeout 10 grep -q -m1 CONNECT <&3 || { echo "fts_bench: line1 did not connect" >&2; exit 1; }

bytes=$((megabytes * 1048576))
head -c "$bytes" /dev/urandom >"$a/netmail/BENCH.PKT"
printf 'netmail\\BENCH.PKT\r\n' >"$a/netmail/batch1.lst"
ktx_in() { # DIR ARGS...: ktx in the board DIR with its transfer log
  local dir="$1"
  shift
  (cd "$dir" && DSZLOG="$dir/dszlog.txt" "$bin/ktx" 1 /N "$@" >>"$dir/ktx.out" 2>&1)
}

say "=== FidoNet transfer benchmark: $megabytes MB through the modem bridge, $runs rounds ($(nproc) processors)"
X_rates="" Z_rates="" ratios=""
for round in $(seq "$runs"); do
  rm -f "$b/netmail/RECV.PKT" "$b/netmail/BENCH.PKT"
  ktx_in "$b" -XR 'netmail\RECV.PKT' &
  receiver=$!
  sleep 1.5
  start=$(now)
  ktx_in "$a" -XS 'netmail\BENCH.PKT'
  end=$(now)
  wait "$receiver"
  cmp -s "$a/netmail/BENCH.PKT" "$b/netmail/RECV.PKT" || { say "*** round $round: the XModem file differs"; exit 1; }
  x=$(mb_rate "$bytes" "$start" "$end")

  ktx_in "$b" -ZR 'netmail\' &
  receiver=$!
  sleep 1.5
  start=$(now)
  ktx_in "$a" -ZS '@netmail\batch1.lst'
  end=$(now)
  wait "$receiver"
  cmp -s "$a/netmail/BENCH.PKT" "$b/netmail/BENCH.PKT" || { say "*** round $round: the ZModem file differs"; exit 1; }
  z=$(mb_rate "$bytes" "$start" "$end")
  ratio=$(awk -v x="$x" -v z="$z" 'BEGIN {printf "%.3f", x / z}')
  say "round $round: XModem/SEAlink $x MB/s, ZModem $z MB/s, ratio $ratio"
  X_rates="$X_rates $x" Z_rates="$Z_rates $z" ratios="$ratios $ratio"
done
say "=== Medians of $runs rounds"
say "XModem/SEAlink (-XS into -XR): $(echo "$X_rates" | median) MB/s   [$X_rates ]"
say "ZModem (-ZS into -ZR, lrzsz):  $(echo "$Z_rates" | median) MB/s   [$Z_rates ]"
say "XModem/ZModem: $(echo "$ratios" | median) (median of the rounds' ratios)"
