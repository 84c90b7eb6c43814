#!/usr/bin/env bash
# The session benchmark: how fast a mail session moves a large outbound
# through the modem bridge, beside lrzsz alone on a bare pseudo-terminal pair.
#
#   bench/session_bench.sh BIN_DIR [WORK_DIR [MEGABYTES [RUNS]]]
#
# BIN_DIR holds nodus, notos, ktx, mkboard and modembridge (a Release build).
# WORK_DIR (default /tmp/orin-session-bench) is made anew; MEGABYTES (default
# 20) is the outbound of board A, in ten files of random bytes named like mail
# bundles, each attached to a NetMail that notos packs (so the packet lists
# them in its ".LST"); RUNS (default 3) is the number of rounds.
#
# Each round:
#  A. board A's `nodus 1 NETWORKID=2 /DIAL1:105/1` calls board B through the
#     modem bridge; B answers with `nodus 1 NETWORKID=2 /HOST` once the bridge
#     has connected the call; EMSI, then ktx sends the files by ZModem (sz on
#     A, rz on B). The rate is the bytes of A's transfer log over the time of
#     the send phase (from the start of A's first sz to the end of its last).
#  B. the same files sent by `sz` into `rz` over a pseudo-terminal pair made
#     by socat, timed from the start of sz to its end (rz has then
#     acknowledged every file); the files that arrived are compared.
# Processor time is taken by /usr/bin/time wrappers: nodus (with its
# children) runs under time -v, ktx and sz are found through wrappers that add
# their user + system seconds to a file; nodus alone is nodus's total less
# that of its ktx runs (which include lrzsz). rz runs in a sandbox that lets
# it write only where it receives, so the receiving side's figure is ktx and
# rz together. A share is seconds of processor over the wall time of the
# session (A's nodus run) or of the send phase.
# The medians of the rounds go to standard output and WORK_DIR/results.txt.
set -euo pipefail

bin="$(realpath "$1")"
work="${2:-/tmp/orin-session-bench}"
megabytes="${3:-20}"
runs="${4:-3}"
limit="${ORIN_BENCH_TIMEOUT:-600}"

for p in nodus notos ktx mkboard modembridge; do
  [ -x "$bin/$p" ] || { echo "session_bench: $bin/$p is missing" >&2; exit 2; }
done
for p in socat sz rz /usr/bin/time; do
  command -v "$p" >/dev/null || { echo "session_bench: $p is missing" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work"
results="$work/results.txt"
: >"$results"
say() { echo "$@" | tee -a "$results"; }

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
mb_rate() { awk -v b="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.2f", b / 1048576 / s; else print "-" }'; }
share() { awk -v c="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.1f", 100 * c / s; else print "-" }'; }
# cpu_s FILE: user + system seconds from a /usr/bin/time -v report
cpu_s() { awk -F: '/User time|System time/ {s += $2} END {printf "%.3f", s}' "$1"; }
# sum_times FILE: the user + system seconds of every run in a wrappers' file
sum_times() { awk 'NF == 3 && $1 ~ /^[0-9.]+$/ {s += $2 + $3} END {printf "%.3f", s}' "$1" 2>/dev/null || echo 0; }
# first_run FILE: the user + system seconds of the first run in a wrappers' file
first_run() { awk 'NF == 3 && $1 ~ /^[0-9.]+$/ {printf "%.3f", $2 + $3; exit}' "$1"; }
# span FILE: from the first start to the last end of the runs in a wrappers' file
span() {
  awk 'NF == 1 {start = $1}
       NF == 3 && $1 ~ /^[0-9.]+$/ {e = start + $1; if (first == "" || start < first) first = start; if (e > last) last = e}
       END {printf "%.3f", last - first}' "$1"
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The programs' directory: nodus finds ktx beside itself, so both are copied
# here with ktx behind a wrapper; sz is found on PATH, where its wrapper comes
# first. Each wrapper appends to the file its variable names a line with the
# clock at the start, then one with the seconds on the clock, user and system
# (the wrapper's sh and date run before the program and are not counted).
tools="$work/bin"
mkdir -p "$tools"
cp "$bin/nodus" "$bin/notos" "$tools/"
cp "$bin/ktx" "$tools/ktx.real"
wrap() { # wrap NAME PROGRAM VARIABLE
  cat >"$tools/$1" <<EOF
#!/bin/sh
date +%s.%N >>"\$$3"
exec /usr/bin/time -a -o "\$$3" -f "%e %U %S" "$2" "\$@"
EOF
  chmod +x "$tools/$1"
}
wrap ktx "$tools/ktx.real" ORIN_KTX_TIMES
wrap sz "$(command -v sz)" ORIN_LRZSZ_TIMES

# The files: ten of random bytes, the same in every round.
payload="$work/payload"
mkdir -p "$payload"
each=$((megabytes * 1048576 / 10))
for i in 0 1 2 3 4 5 6 7 8 9; do
  head -c "$each" /dev/urandom >"$payload/0000ABCD.MO$i"
done
total=$((each * 10))

# board_a DIR: the calling board, with the NetMails that attach the files.
board_a() {
  cat <<EOF
[system]
name = "Bench Board A"
sysop = "Sam Sysop"
off_hook = 0
lines = 1
dial_value = 3
dial_text = "ATDT"

[paths]
data = "DATA"
network = "NETMAIL"
mailtag = "DATA"
temp = "TEMP"
message = "MSGS"

[[channel]]
number = 1
init = "ATZ{"
speed = 38400
port = 1
state = "on"

[bridge]
[[bridge.line]]
name = "line1"
channel = 1

[[bridge.line]]
name = "hub"
auto_answer = 1

[bridge.phonebook]
"1-503-555-0101" = "hub"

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
dial = ["1:105/1 1-503-555-0101 L E benchpw"]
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

# board_b A_DIR: the answering board, on board A's bridge line "hub".
board_b() {
  cat <<EOF
[system]
name = "Bench Board B"
sysop = "Joe Hub"
off_hook = 0
lines = 1
dial_value = 3
dial_text = "ATDT"

[paths]
data = "DATA"
network = "NETMAIL"
mailtag = "DATA"
temp = "TEMP"
message = "MSGS"

[[channel]]
number = 1
init = "ATZ{"
speed = 38400
port = 1
state = "on"

[ports]
COM1 = "$1/lines/hub"

[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "200"

[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/1"
server = "1:105/1"
netdir = "NETMAIL"
archive = "ZIP"
frontend = "Standalone"
netdir2 = "ECHOMAIL"
nodelist = "NODELIST"
origin = "Bench Board B"
zones = "1-6"
dial = ["1:105/42 1-503-555-0142 H E benchpw"]
route = ["1:105/42 1:105/42"]

[[user]]
name = "Joe Hub"
EOF
}

# One round of the session: sets a_rate, a_send, a_wall, nodus_share,
# nodus_send_share, ktx_share, lrzsz_share and b_host_share.
session_round() {
  local round="$1" a="$work/a$1" b="$work/b$1"
  board_a >"$work/a$round.toml"
  mkdir -p "$a/FILES"
  cp "$payload"/* "$a/FILES/"
  "$bin/mkboard" "$work/a$round.toml" "$a" >/dev/null
  # mkboard may make the directory anew: the files go in after it too.
  mkdir -p "$a/FILES"
  cp -n "$payload"/* "$a/FILES/" 2>/dev/null || true
  board_b "$a" >"$work/b$round.toml"
  "$bin/mkboard" "$work/b$round.toml" "$b" >/dev/null
  (cd "$a" && "$tools/notos" 0 NETWORKID=2 /T >notos.out 2>&1)
  local listed
  listed=$(cat "$a"/NETMAIL/*.[Ll][Ss][Tt] 2>/dev/null | tr -d '\r' | grep -c 'MO[0-9]' || true)
  [ "$listed" = 10 ] || { say "*** round $round: the packed mail lists $listed of the 10 files (see $a/notos.out)"; return 1; }

  (cd "$a" && exec /usr/bin/time -v -o bridge.time "$bin/modembridge" bridge.toml >bridge.out 2>bridge.log) &
  local bridge_time=$! bridge=""
  for _ in $(seq 100); do bridge=$(pgrep -P "$bridge_time" -x modembridge || true); [ -n "$bridge" ] && break; sleep 0.05; done
  for _ in $(seq 100); do grep -q '^ready' "$a/bridge.out" 2>/dev/null && break; sleep 0.1; done
  (
    for _ in $(seq 1200); do grep -q 'connected to hub' "$a/bridge.log" && break; sleep 0.05; done
    cd "$b" && PATH="$tools:$PATH" ORIN_KTX_TIMES="$b/ktx.times" ORIN_LRZSZ_TIMES="$b/lrzsz.times" \
      DSZLOG="$b/dszlog.txt" /usr/bin/time -v -o "$b/nodus.time" \
      timeout "$limit" "$tools/nodus" 1 NETWORKID=2 /HOST >"$b/host.out" 2>&1
  ) &
  local answer=$!
  local start end
  start=$(now)
  (cd "$a" && PATH="$tools:$PATH" ORIN_KTX_TIMES="$a/ktx.times" ORIN_LRZSZ_TIMES="$a/lrzsz.times" \
    DSZLOG="$a/dszlog.txt" /usr/bin/time -v -o "$a/nodus.time" \
    timeout "$limit" "$tools/nodus" 1 NETWORKID=2 /DIAL1:105/1 >"$a/dial.out" 2>&1) || true
  end=$(now)
  wait "$answer" || true
  [ -n "$bridge" ] && kill "$bridge" 2>/dev/null || true
  wait "$bridge_time" 2>/dev/null || true

  a_wall=$(seconds "$start" "$end")
  local sent
  sent=$(tr -d '\r' <"$a/dszlog.txt" 2>/dev/null | awk '$1 == "z" {s += $2} END {print s + 0}')
  [ "$sent" -ge "$total" ] || say "*** round $round: A's transfer log shows $sent of $total bytes sent"
  # The send phase: A's sz runs (the first start to the last end).
  a_send=$(span "$a/lrzsz.times")
  a_rate=$(mb_rate "$sent" "$a_send")
  local nodus_all ktx_all lrzsz_all nodus_self
  nodus_all=$(cpu_s "$a/nodus.time")
  ktx_all=$(sum_times "$a/ktx.times")
  lrzsz_all=$(sum_times "$a/lrzsz.times")
  nodus_self=$(awk -v n="$nodus_all" -v k="$ktx_all" 'BEGIN {printf "%.3f", n - k}')
  nodus_share=$(share "$nodus_self" "$a_wall")
  # ktx's first run is the send (the caller sends first); its second
  # receives nothing, with rz.
  ktx_share=$(share "$(awk -v k="$(first_run "$a/ktx.times")" -v l="$lrzsz_all" 'BEGIN {printf "%.3f", k - l}')" "$a_send")
  lrzsz_share=$(share "$lrzsz_all" "$a_send")
  local b_all b_ktx
  b_all=$(cpu_s "$b/nodus.time")
  b_ktx=$(sum_times "$b/ktx.times")
  b_host_share=$(share "$(awk -v n="$b_all" -v k="$b_ktx" 'BEGIN {printf "%.3f", n - k}')" "$a_wall")
  rz_share=$(share "$b_ktx" "$a_send")
  bridge_share=$(share "$(cpu_s "$a/bridge.time")" "$a_send")
  say "$(printf 'round %s A: %d bytes in %ss of sending (%s MB/s); session %ss; CPU of one core: nodus %s%% (session), ktx alone %s%%, sz %s%%, B: nodus /HOST %s%% (session), ktx with rz %s%% (send phase); modembridge %s%% (its whole run over the send phase)' \
    "$round" "$sent" "$a_send" "$a_rate" "$a_wall" "$nodus_share" "$ktx_share" "$lrzsz_share" "$b_host_share" "$rz_share" "$bridge_share")"
}

# One round of the anchor: sets b_rate.
anchor_round() {
  local round="$1" dir="$work/anchor$1"
  mkdir -p "$dir/in"
  socat pty,raw,echo=0,link="$dir/X" pty,raw,echo=0,link="$dir/Y" 2>"$dir/socat.log" &
  local sock=$!
  for _ in $(seq 100); do [ -e "$dir/X" ] && [ -e "$dir/Y" ] && break; sleep 0.05; done
  local start end
  start=$(now)
  (cd "$dir/in" && exec rz -vvv -b -p --junk-path <"$dir/Y" >"$dir/Y" 2>"$dir/rz.log") &
  local recv=$!
  (cd "$payload" && timeout "$limit" sz -vv -b 0000ABCD.MO* <"$dir/X" >"$dir/X" 2>"$dir/sz.log") || true
  # sz ends once rz has acknowledged every file and the end of the batch;
  # rz may then wait half a minute for the "OO" that sz's line reset can
  # swallow on a pseudo-terminal, so it gets a moment and is then stopped.
  end=$(now)
  for _ in $(seq 40); do kill -0 "$recv" 2>/dev/null || break; sleep 0.05; done
  kill "$recv" 2>/dev/null || true
  wait "$recv" 2>/dev/null || true
  # socat's processor seconds, from the kernel's count before it is stopped
  socat_cpu=$(awk -v hz="$(getconf CLK_TCK)" '{sub(/.*\) /, ""); printf "%.3f", ($12 + $13) / hz}' "/proc/$sock/stat" 2>/dev/null || echo 0)
  kill "$sock" 2>/dev/null || true
  wait "$sock" 2>/dev/null || true
  local got=0 f
  for f in "$payload"/*; do
    cmp -s "$f" "$dir/in/$(basename "$f")" && got=$((got + $(stat -c %s "$f")))
  done
  [ "$got" -eq "$total" ] || say "*** anchor round $round: $got of $total bytes arrived whole"
  b_time=$(seconds "$start" "$end")
  b_rate=$(mb_rate "$got" "$b_time")
  socat_share=$(share "$socat_cpu" "$b_time")
  say "round $round B (sz | rz over a socat pty pair): $got bytes in ${b_time}s ($b_rate MB/s); socat $socat_share% of one core"
  rm -rf "$dir/in"
}

say "=== Session benchmark: $megabytes MB in 10 files, $runs rounds ($(nproc) processors)"
A_rates="" B_rates="" N_shares="" K_shares="" L_shares="" H_shares="" R_shares="" M_shares="" S_shares="" ratios=""
for r in $(seq "$runs"); do
  session_round "$r"
  anchor_round "$r"
  A_rates="$A_rates $a_rate" B_rates="$B_rates $b_rate"
  ratios="$ratios $(awk -v a="$a_rate" -v b="$b_rate" 'BEGIN {printf "%.3f", a / b}')"
  N_shares="$N_shares $nodus_share" K_shares="$K_shares $ktx_share" L_shares="$L_shares $lrzsz_share"
  H_shares="$H_shares $b_host_share" R_shares="$R_shares $rz_share" M_shares="$M_shares $bridge_share" S_shares="$S_shares $socat_share"
  rm -rf "$work/a$r/FILES" "$work/b$r/NETMAIL"
done
am=$(echo "$A_rates" | median)
bm=$(echo "$B_rates" | median)
say "=== Medians of $runs rounds"
say "A (nodus + bridge + ktx): $am MB/s   [$A_rates ]"
say "B (sz | rz on a pty pair): $bm MB/s   [$B_rates ]"
say "A/B: $(awk -v a="$am" -v b="$bm" 'BEGIN {printf "%.1f%%", 100 * a / b}') of the medians;" \
  "median of the rounds' ratios $(echo "$ratios" | median) (per round:$ratios)"
say "CPU (% of one core): nodus $(echo "$N_shares" | median) (session wall), ktx alone $(echo "$K_shares" | median)," \
  "sz $(echo "$L_shares" | median) (send phase); answering nodus $(echo "$H_shares" | median) (session), its ktx with rz $(echo "$R_shares" | median) (send phase);" \
  "modembridge $(echo "$M_shares" | median) (its whole run over the send phase), socat $(echo "$S_shares" | median) (B)"
