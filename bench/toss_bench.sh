#!/usr/bin/env bash
# The toss benchmark: an inbound set of packets tossed by notos on a board made
# by mkboard, and the same packets tossed by crashmail into JAM areas with the
# same links; then, when the outbound pass is there, a pending queue packed
# and bundled by notos beside crashmail's scan of the same messages.
#
#   bench/toss_bench.sh BIN_DIR TOOLS_DIR [WORK_DIR [SETS [OUT_MEGABYTES]]]
#
# BIN_DIR holds notos and mkboard (a Release build), TOOLS_DIR gen_inbound,
# gen_pending and physical_limit (bench/CMakeLists.txt). WORK_DIR (default
# /tmp/orin-bench) is made anew; SETS (default "10000msgs 100000msgs") are
# the inbound sets, each a number of messages ("10000msgs") or of megabytes;
# OUT_MEGABYTES (default 50) is the size of the pending queue. Each inbound
# set is tossed by notos and by crashmail and measured against the physical
# limit (physical_limit: the packets read, the queue files notos wrote
# written again with one write and one fsync each). Wall time is taken
# around each program alone (copying the input is not counted), peak memory
# from /usr/bin/time -v. notos and the physical limit run ORIN_BENCH_RUNS
# times each (default 3), alternating, and their medians are compared;
# crashmail runs once. Every run has a time-out (ORIN_BENCH_TIMEOUT seconds,
# default 1800). The figures go to standard output and to WORK_DIR/results.txt.
set -euo pipefail

bin="$(realpath "$1")"
tools="$(realpath "$2")"
work="${3:-/tmp/orin-bench}"
sets="${4:-10000msgs 100000msgs}"
out_megabytes="${5:-50}"
limit="${ORIN_BENCH_TIMEOUT:-1800}"
runs="${ORIN_BENCH_RUNS:-3}"

for p in "$bin/notos" "$bin/mkboard" "$tools/gen_inbound"; do
  [ -x "$p" ] || { echo "toss_bench: $p is missing" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "toss_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"
results="$work/results.txt"
: >"$results"
say() { echo "$@" | tee -a "$results"; }
failed=0
problem() { say "*** $*"; failed=1; }

now() { date +%s.%N; }
# median N...: the middle one of the numbers (the lower middle of an even count)
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# value KEY FILE: the value of KEY=... in FILE
value() { sed -n "s/^$1=//p" "$2" | head -n 1; }
# peak resident memory in MB from a /usr/bin/time -v report
peak_mb() { awk -F: '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$1"; }
# processor time (user + system) in seconds from a /usr/bin/time -v report
cpu_s() { awk -F: '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$1"; }
# The archiver's share of the processor time: `zip` is found through a
# wrapper on PATH that adds the user + system time of every run to a file.
zipwrap="$work/zipwrap"
if command -v zip >/dev/null; then
  mkdir -p "$zipwrap"
  printf '#!/bin/sh\nexec /usr/bin/time -a -f "%%U %%S" -o "$ORIN_ZIP_TIMES" %s "$@"\n' "$(command -v zip)" >"$zipwrap/zip"
  chmod +x "$zipwrap/zip"
fi
# zip_cpu FILE: the seconds of all zip runs listed in FILE
zip_cpu() { awk '{s += $1 + $2} END {printf "%.2f", s}' "$1" 2>/dev/null || echo 0; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f", n / s; else print "-" }'; }
mb_rate() { awk -v b="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.2f", b / 1048576 / s; else print "-" }'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
# timed NAME DIR OUTFILE COMMAND...: runs the command in DIR under time -v and
# a time-out; sets $elapsed; the program's output goes to OUTFILE.
timed() {
  local name="$1" dir="$2" out="$3"
  shift 3
  local start end rc=0
  start="$(now)"
  (cd "$dir" && /usr/bin/time -v -o "$work/$name.time" timeout --kill-after=10 "$limit" "$@") >"$out" 2>&1 || rc=$?
  end="$(now)"
  elapsed="$(seconds "$start" "$end")"
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then problem "$name timed out after ${limit}s"; fi
  return 0
}

# ------------------------------------------------------------------ inbound
# inbound SET: one inbound set ("10000msgs", or megabytes) tossed by notos,
# by crashmail, and the physical limit of the same work.
inbound() {
  local set="$1" in="$work/in-$1"
  say "=== Inbound: $set"
  "$tools/gen_inbound" make "$in" "$set" >/dev/null
  local expect="$in/expected.txt"
  local messages bytes
  messages="$(value messages "$expect")"
  bytes="$(value bytes "$expect")"
  say "$(printf '%s packets, %s messages (%s EchoMail, %s NetMail), %.1f MB' "$(value packets "$expect")" "$messages" \
    "$(value echomail "$expect")" "$(value netmail "$expect")" "$(awk -v b="$bytes" 'BEGIN{print b/1048576}')")"

  # notos and the physical limit run $runs times each, one after the other,
  # and their medians are compared: a machine shared with other work gives
  # each a slow run now and then.
  local board="$in/board" r notos_times="" limit_times=""
  for r in $(seq 1 "$runs"); do
    rm -rf "$board"
    "$bin/mkboard" "$in/board.toml" "$board" >/dev/null
    cp "$in/packets/"*.pkt "$board/NETMAIL/"
    cat "$board/NETMAIL/"*.pkt >/dev/null  # both programs start with the packets in the page cache
    sync

    [ "$r" -eq 1 ] && say "--- notos 0 NETWORKID=2 /T ($runs runs, the median)"
    timed "notos-in-$set" "$board" "$work/notos-in-$set.out" "$bin/notos" 0 NETWORKID=2 /T
    notos_times="$notos_times $elapsed"
    notos_in_out="$work/notos-in-$set.out"
    # what it left: every packet gone, the queue files holding what the set asks for
    local left
    left="$(find "$board/NETMAIL" -maxdepth 1 -iname '*.pkt' | wc -l)"
    [ "$left" -eq 0 ] || problem "notos left $left packets in NETMAIL"
    rm -rf "$in/queues"
    mkdir -p "$in/queues"
    for q in local spool; do
      local file got=0 want
      file="$(find "$board/DATA" -maxdepth 1 -iname "$q.net" | head -n 1)"
      if [ -n "$file" ]; then
        "$tools/gen_inbound" count "$file" >"$work/count-$q.txt" || problem "$(basename "$file") is damaged: $(value damaged "$work/count-$q.txt")"
        got="$(value entries "$work/count-$q.txt")"
        cp "$file" "$in/queues/"
      fi
      want="$(value "$q" "$expect")"
      [ "$got" = "$want" ] || problem "notos: ${q^^}.NET holds $got entries, $want expected"
    done
    if [ "$r" -eq "$runs" ]; then
      grep -q "Performance" "$board/DATA/network.log" 2>/dev/null &&
        say "network log:$(grep "Inbound Mail" "$board/DATA/network.log" | tail -n 1 | sed 's/^.*Inbound Mail/ Inbound Mail/')"
    fi
    rm -rf "$board"

    # The physical limit: the same packets read, the same queue bytes written
    # with one write and one fsync per file.
    if [ -x "$tools/physical_limit" ]; then
      local raw="$in/limit-packets"
      mkdir -p "$raw"
      cp "$in/packets/"*.pkt "$raw/"
      cat "$raw/"*.pkt >/dev/null
      sync
      "$tools/physical_limit" "$raw" "$in/queues" "$in/limit-out" >"$work/limit-$set.txt"
      limit_times="$limit_times $(value seconds "$work/limit-$set.txt")"
      rm -rf "$raw" "$in/limit-out"
    fi
  done
  local notos_s limit_s=""
  notos_s="$(median $notos_times)"
  say "$(printf 'notos:     %8s s  %8s msg/s  %7s MB/s  peak %6s MB  cpu %s s  (runs:%s)' "$notos_s" "$(rate "$messages" "$notos_s")" \
    "$(mb_rate "$bytes" "$notos_s")" "$(peak_mb "$work/notos-in-$set.time")" "$(cpu_s "$work/notos-in-$set.time")" "$notos_times")"
  if [ -n "$limit_times" ]; then
    limit_s="$(median $limit_times)"
    say "$(printf 'limit:     %8s s  %8s msg/s  %7s MB/s  (the packets read, %s MB of queue files written and synced; runs:%s)' \
      "$limit_s" "$(rate "$messages" "$limit_s")" "$(mb_rate "$bytes" "$limit_s")" \
      "$(awk -v b="$(value bytes_written "$work/limit-$set.txt")" 'BEGIN{printf "%.1f", b/1048576}')" "$limit_times")"
  fi
  rm -rf "$in/queues"

  local cm_s=""
  if command -v crashmail >/dev/null; then
    say "--- crashmail TOSS (JAM areas, the same links)"
    local cm="$in/crashmail"
    cp "$in/packets/"*.pkt "$cm/in/"
    cat "$cm/in/"*.pkt >/dev/null
    sync
    timed "crashmail-in-$set" "$cm" "$work/crashmail-in-$set.out" crashmail SETTINGS "$cm/cm.prefs" TOSS
    cm_s="$elapsed"
    # crashmail exits 0 on most failures: its summary tells what it did
    tr '\r' '\n' <"$work/crashmail-in-$set.out" >"$work/crashmail-in-$set.txt"
    local read_n imported routed bad
    read_n="$(sed -n 's/.*Read messages: *\([0-9]*\).*/\1/p' "$work/crashmail-in-$set.txt" | tail -n 1)"
    imported="$(sed -n 's/.*Imported messages: *\([0-9]*\).*/\1/p' "$work/crashmail-in-$set.txt" | tail -n 1)"
    routed="$(sed -n 's/.*Routed netmails: *\([0-9]*\).*/\1/p' "$work/crashmail-in-$set.txt" | tail -n 1)"
    bad="$(sed -n 's/.*Bad messages: *\([0-9]*\).*/\1/p' "$work/crashmail-in-$set.txt" | tail -n 1)"
    [ "${read_n:-0}" = "$messages" ] || problem "crashmail read ${read_n:-no} messages, $messages expected"
    [ "${imported:-0}" = "$(value local "$expect")" ] || problem "crashmail imported ${imported:-no} messages, $(value local "$expect") expected"
    [ "${bad:-1}" = 0 ] || problem "crashmail found ${bad:-?} bad messages"
    left="$(find "$cm/in" -maxdepth 1 -iname '*.pkt' | wc -l)"
    [ "$left" -eq 0 ] || problem "crashmail left $left packets in its inbound"
    say "crashmail: read ${read_n:-?}, imported ${imported:-?}, routed NetMail ${routed:-?}, bad ${bad:-?}"
    say "$(printf 'crashmail: %8s s  %8s msg/s  %7s MB/s  peak %6s MB  cpu %s s' "$cm_s" "$(rate "$messages" "$cm_s")" \
      "$(mb_rate "$bytes" "$cm_s")" "$(peak_mb "$work/crashmail-in-$set.time")" "$(cpu_s "$work/crashmail-in-$set.time")")"
    rm -rf "$cm"
  else
    say "crashmail is not installed: no comparison"
  fi
  say "$(awk -v a="$notos_s" -v b="$cm_s" -v l="$limit_s" 'BEGIN {
    s = "ratios (time):"
    if (b > 0 && a > 0) s = s sprintf(" notos/crashmail %.2f (goal <= 0.50)", a / b)
    if (l > 0 && a > 0) s = s sprintf("  notos/limit %.2f (goal <= 1.25)", a / l)
    print s }')"
  rm -rf "$in/packets"
  say ""
}

notos_in_out=""
for set in $sets; do inbound "$set"; done

# ----------------------------------------------------------------- outbound
say ""
say "=== Outbound: pending queue of about $out_megabytes MB for 20 links"
if [ ! -x "$tools/gen_pending" ]; then
  say "gen_pending is not built: no outbound figures"
elif [ -n "$notos_in_out" ] && grep -q "Outbound packing is not available" "$notos_in_out"; then
  say "notos has no outbound pass yet (\"Outbound packing is not available yet\"): no outbound figures"
else
  "$tools/gen_pending" make "$work/out" "$out_megabytes" >/dev/null
  oexpect="$work/out/expected.txt"
  omessages="$(value messages "$oexpect")"
  obytes="$(value bytes "$oexpect")"
  say "$(printf '%s messages (%s EchoMail, %s NetMail) for %s links, %.1f MB queued, %s packed messages expected' \
    "$omessages" "$(value echomail "$oexpect")" "$(value netmail "$oexpect")" "$(value links "$oexpect")" \
    "$(awk -v b="$obytes" 'BEGIN{print b/1048576}')" "$(value packed "$oexpect")")"
  oboard="$work/out/board"
  "$bin/mkboard" "$work/out/board.toml" "$oboard" >/dev/null
  cp "$work/out/pending.2" "$oboard/DATA/pending.2"
  cat "$oboard/DATA/pending.2" >/dev/null
  say "--- notos 0 NETWORKID=2 /T (outbound)"
  : >"$work/notos-out.zip"
  PATH="$zipwrap:$PATH" ORIN_ZIP_TIMES="$work/notos-out.zip" \
    timed notos-out "$oboard" "$work/notos-out.out" "$bin/notos" 0 NETWORKID=2 /T
  notos_out_s="$elapsed"
  [ -z "$(find "$oboard/DATA" -maxdepth 1 -iname 'pending.2')" ] || problem "notos left pending.2"
  # what it made: bundles in ECHOMAIL, NetMail packets in NETMAIL; the
  # bundles are unpacked into a scratch directory to count their messages
  bundles="$(find "$oboard/ECHOMAIL" -type f | wc -l)"
  [ "$bundles" -gt 0 ] || problem "notos made no bundle"
  unpacked="$work/out/unpacked"
  mkdir -p "$unpacked"
  n=0
  for b in "$oboard/ECHOMAIL"/*; do
    [ -f "$b" ] || continue
    n=$((n + 1))
    mkdir -p "$unpacked/$n"
    unzip -q -o "$b" -d "$unpacked/$n" || problem "bundle $(basename "$b") does not unpack"
  done
  find "$oboard/NETMAIL" -maxdepth 1 -iname '*.pkt' -exec cp {} "$unpacked/" \;
  "$tools/gen_inbound" packets "$unpacked" >"$work/out/packed.txt" || problem "damaged packets in the output"
  packed="$(value messages "$work/out/packed.txt")"
  # one packed message per link of each EchoMail message, one per NetMail,
  # and one bundle notice (a file-attach NetMail) per new bundle
  want=$(( $(value packed "$oexpect") + bundles ))
  [ "$packed" = "$want" ] || problem "notos packed $packed messages, $want expected"
  outbytes="$(du -sb "$oboard/ECHOMAIL" | cut -f1)"
  say "notos: $bundles bundles ($((outbytes / 1024)) kB), $(value packets "$work/out/packed.txt") packets, $packed packed messages"
  say "$(printf 'notos:     %8s s  %8s msg/s  %7s MB/s  peak %6s MB  cpu %s s' "$notos_out_s" "$(rate "$omessages" "$notos_out_s")" \
    "$(mb_rate "$obytes" "$notos_out_s")" "$(peak_mb "$work/notos-out.time")" "$(cpu_s "$work/notos-out.time")")$(
    printf ' (zip %s s)' "$(zip_cpu "$work/notos-out.zip")")"
  if command -v crashmail >/dev/null && command -v zip >/dev/null; then
    say "--- crashmail SCAN (the same messages as *.msg files, the same links, ZIP bundles)"
    ocm="$work/out/crashmail"
    : >"$work/crashmail-out.zip"
    PATH="$zipwrap:$PATH" ORIN_ZIP_TIMES="$work/crashmail-out.zip" \
      timed crashmail-out "$ocm" "$work/crashmail-out.out" crashmail SETTINGS "$ocm/cm.prefs" SCAN
    cm_out_s="$elapsed"
    tr '\r' '\n' <"$work/crashmail-out.out" >"$work/crashmail-out.txt"
    exported="$(sed -n 's/^ *\([0-9][0-9]*\) messages exported.*/\1/p' "$work/crashmail-out.txt" | tail -n 1)"
    [ "${exported:-0}" = "$omessages" ] || problem "crashmail exported ${exported:-no} messages, $omessages expected"
    cmbytes="$(find "$ocm/pkt" "$ocm/out" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')"
    say "crashmail: exported ${exported:-?} messages, $((cmbytes / 1024)) kB of bundles and packets"
    say "$(printf 'crashmail: %8s s  %8s msg/s  %7s MB/s  peak %6s MB  cpu %s s' "$cm_out_s" "$(rate "$omessages" "$cm_out_s")" \
      "$(mb_rate "$obytes" "$cm_out_s")" "$(peak_mb "$work/crashmail-out.time")" "$(cpu_s "$work/crashmail-out.time")")$(
      printf ' (zip %s s)' "$(zip_cpu "$work/crashmail-out.zip")")"
    say "$(awk -v a="$notos_out_s" -v b="$cm_out_s" 'BEGIN { if (b > 0 && a > 0) printf "ratio notos/crashmail (time): %.2f", a / b }')"
  fi
fi

say ""
say "results in $results"
exit "$failed"
