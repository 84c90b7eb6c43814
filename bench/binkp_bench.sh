#!/usr/bin/env bash
# The binkp benchmark: how fast nodus sends a large outbound to binkd over TCP
# on localhost, beside binkd sending the same files to binkd.
#
#   bench/binkp_bench.sh BIN_DIR [WORK_DIR [MEGABYTES [RUNS]]]
#
# BIN_DIR holds nodus, notos and mkboard (a Release build). WORK_DIR (default
# /tmp/orin-binkp-bench) is made anew; MEGABYTES (default 50) is the outbound,
# ten files of random bytes named like mail bundles, each attached to a
# NetMail that notos packs; RUNS (default 3) is the number of rounds.
#
# Each round:
#  A. board A's `nodus 1 NETWORKID=2 /DIAL1:105/1` calls a binkd (1:105/1)
#     listening on 127.0.0.1 (session type "B", password, CRAM-MD5); the rate
#     is the bytes of A's transfer log over the wall time of the nodus run
#     (connect, login, transfers and wrap-up; not the toss run it starts).
#  B. a second binkd (1:105/42) with the same files in a file list calls the
#     same binkd (`binkd -p -P 1:105/1`); the rate is the bytes over the wall
#     time of that run.
# In both, the files that arrived are compared with the originals. The
# medians go to standard output and WORK_DIR/results.txt.
set -euo pipefail

bin="$(realpath "$1")"
work="${2:-/tmp/orin-binkp-bench}"
megabytes="${3:-50}"
runs="${4:-3}"
limit="${ORIN_BENCH_TIMEOUT:-600}"
binkd=/usr/sbin/binkd

for p in nodus notos mkboard; do
  [ -x "$bin/$p" ] || { echo "binkp_bench: $bin/$p is missing" >&2; exit 2; }
done
[ -x "$binkd" ] || { echo "binkp_bench: binkd is missing (Debian package binkd)" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"
results="$work/results.txt"
: >"$results"
say() { echo "$@" | tee -a "$results"; }
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
mb_rate() { awk -v b="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.2f", b / 1048576 / s; else print "-" }'; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

payload="$work/payload"
mkdir -p "$payload"
each=$((megabytes * 1048576 / 10))
for i in 0 1 2 3 4 5 6 7 8 9; do head -c "$each" /dev/urandom >"$payload/0000ABCD.MO$i"; done
total=$((each * 10))

# binkd_config DIR ADDRESS PORT NODE NODE_HOST: a binkd in DIR.
binkd_config() {
  mkdir -p "$1/out" "$1/in" "$1/in-ns" "$1/tmp"
  cat >"$1/binkd.cfg" <<EOF
domain fidonet $1/out 1
address $2@fidonet
sysname "bench $2"
sysop "Bench"
location "Localhost"
nodeinfo 115200,TCP,BINKP
iport $3
inbound $1/in
inbound-nonsecure $1/in-ns
temp-inbound $1/tmp
log $1/binkd.log
loglevel 2
conlog 0
timeout 60
node $4@fidonet $5 BENCHPW
EOF
}

start_server() { # DIR PORT: sets server
  (cd "$1" && exec "$binkd" -s -q "$1/binkd.cfg") &
  server=$!
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null && break; sleep 0.05; done
}

arrived() { # DIR: the bytes of the payload files that arrived whole in DIR/in
  local got=0 f
  for f in "$payload"/*; do cmp -s "$f" "$1/in/$(basename "$f")" && got=$((got + $(stat -c %s "$f"))); done
  echo "$got"
}

board_a() { # PORT
  cat <<EOF
[system]
name = "Bench Board A"
sysop = "Sam Sysop"
lines = 1

[paths]
data = "DATA"
network = "NETMAIL"
mailtag = "DATA"
temp = "TEMP"
message = "MSGS"

[[channel]]
number = 1
port = 1
speed = 38400

[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "100"

[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
server = "1:105/1"
netdir = "NETMAIL"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "ECHOMAIL"
nodelist = "NODELIST"
origin = "Bench Board A"
zones = "1-6"
dial = ["1:105/1 127.0.0.1:$1 L B benchpw"]
route = ["1:105/1 1:*/*"]

[[user]]
name = "Sam Sysop"
EOF
  for i in 0 1 2 3 4 5 6 7 8 9; do
    cat <<EOF

[[outgoing]]
network = 2
from = "Sam Sysop"
to = "Joe Hub"
to_address = "1:105/1"
subject = "0000ABCD.MO$i"
text = ["A bundle for the hub."]
attach = "FILES/0000ABCD.MO$i"
EOF
  done
}

a_rates="" b_rates=""
for round in $(seq "$runs"); do
  # A: nodus to binkd
  port=$(free_port)
  hub="$work/hub-a$round" a="$work/a$round"
  binkd_config "$hub" 1:105/1 "$port" 1:105/42 -
  board_a "$port" >"$work/a$round.toml"
  "$bin/mkboard" "$work/a$round.toml" "$a" >/dev/null
  mkdir -p "$a/FILES"
  cp "$payload"/* "$a/FILES/"
  (cd "$a" && "$bin/notos" 0 NETWORKID=2 /T >notos.out 2>&1)
  start_server "$hub" "$port"
  start=$(now)
  (cd "$a" && DSZLOG="$a/dszlog.txt" timeout "$limit" "$bin/nodus" 1 NETWORKID=2 /DIAL1:105/1 >"$a/dial.out" 2>&1) || true
  end=$(now)
  kill "$server"; wait "$server" 2>/dev/null || true
  got=$(arrived "$hub")
  [ "$got" -eq "$total" ] || say "*** round $round A: $got of $total bytes arrived whole (see $a/kelsi1.log)"
  a_time=$(seconds "$start" "$end")
  a_rate=$(mb_rate "$got" "$a_time")
  say "round $round A (nodus to binkd): $got bytes in ${a_time}s ($a_rate MB/s)"
  a_rates="$a_rates $a_rate"
  rm -rf "$hub/in" "$a/FILES"

  # B: binkd to binkd, the same files
  port=$(free_port)
  hub="$work/hub-b$round" caller="$work/binkd-b$round"
  binkd_config "$hub" 1:105/1 "$port" 1:105/42 -
  binkd_config "$caller" 1:105/42 "$(free_port)" 1:105/1 "127.0.0.1:$port"
  for f in "$payload"/*; do echo "$f" >>"$caller/out/00690001.flo"; done
  start_server "$hub" "$port"
  start=$(now)
  (cd "$caller" && timeout "$limit" "$binkd" -p -q -P 1:105/1@fidonet "$caller/binkd.cfg" >/dev/null 2>&1) || true
  end=$(now)
  kill "$server"; wait "$server" 2>/dev/null || true
  got=$(arrived "$hub")
  [ "$got" -eq "$total" ] || say "*** round $round B: $got of $total bytes arrived whole (see $caller/binkd.log)"
  b_time=$(seconds "$start" "$end")
  b_rate=$(mb_rate "$got" "$b_time")
  say "round $round B (binkd to binkd): $got bytes in ${b_time}s ($b_rate MB/s)"
  b_rates="$b_rates $b_rate"
  rm -rf "$hub/in"
done

say "median of $runs rounds, $megabytes MB: nodus to binkd $(echo "$a_rates" | median) MB/s, binkd to binkd $(echo "$b_rates" | median) MB/s"
