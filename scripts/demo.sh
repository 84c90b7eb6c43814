#!/usr/bin/env bash
# Installs the packages, builds, makes the demo board and runs the tosser on
# it. The board (demo/board.toml) starts with mail waiting: messages its users
# queued for FidoNet, a zip bundle from the FidoNet hub and an arj bundle from
# the OtherNet hub. A toss run (/T) for each Fido network unpacks and tosses
# the bundles and packs the queued mail; the message viewer then shows where
# the mail went. Then nodus calls the FidoNet hub (demo/hub.toml, a second
# board made beside the first) through the modem bridge; the hub's nodus
# answers, and the two exchange their mail by EMSI and ZModem and toss it.
# Last, two fresh copies of the boards exchange the same mail by binkp over
# TCP on localhost (ORIN_DEMO_BINKP_PORT, default 24599).
# ORIN_DEMO_DIR names the board directory (default /tmp/orin-demo, made anew;
# the hub's is the same name + "-hub"); ORIN_SKIP_DEPS=1 skips the package
# installation.
# Installed (share/orin-fido/demo, beside the two descriptions) the script
# builds nothing and runs the installed programs: those on PATH, or those in
# ORIN_BIN_DIR.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ -f "$here/board.toml" ]; then
  descriptions="$here"
  if [ -n "${ORIN_BIN_DIR:-}" ]; then
    bin="$(cd "$ORIN_BIN_DIR" && pwd)"
  elif command -v notos >/dev/null; then
    bin="$(dirname "$(command -v notos)")"
  else
    echo "demo.sh: notos is not on PATH; ORIN_BIN_DIR names the programs' directory" >&2
    exit 2
  fi
else
  cd "$here/.."
  if [ "${ORIN_SKIP_DEPS:-0}" != 1 ]; then bash scripts/install-deps.sh; fi
  bash scripts/build.sh build
  bin="$PWD/build"
  descriptions="$PWD/demo"
fi
board="${ORIN_DEMO_DIR:-/tmp/orin-demo}"
shopt -s nullglob

title() { printf '\n=== %s\n' "$*"; }
# The viewer reports damage on stderr and exits 1; the demo goes on.
view() { "$bin/msgview" "$@" || echo "(msgview ended with exit code $?)"; }
# notos draws full screens on a terminal; through a pipe it writes plain lines.
notos() { "$bin/notos" "$@" | cat; }

# Lists an archive with its archiver and shows the packets in it.
show_bundle() {
  local bundle="$1" sig work
  sig=$(head -c 2 "$bundle" | od -An -tx1 | tr -d ' \n')
  work=$(mktemp -d)
  case "$sig" in
    504b) unzip -l "$bundle"; unzip -q -o "$bundle" -d "$work" ;;
    60ea) arj l "$bundle" | sed -n '/^Filename/,$p'; (cd "$work" && arj e -y "$bundle" >/dev/null) ;;
    1a*) arc l "$bundle"; (cd "$work" && arc e "$bundle" >/dev/null) ;;
    *) echo "(not an archive this demo knows: $sig)" ;;
  esac
  for p in "$work"/*.[Pp][Kk][Tt]; do
    echo "--- packet $(basename "$p") in $(basename "$bundle"):"
    view "$p"
    if [ "${2:-}" = text ]; then
      echo "--- its first message with the text:"
      view --show 1 "$p"
    fi
  done
  rm -rf "$work"
}

rm -rf "$board"
"$bin/mkboard" "$descriptions/board.toml" "$board"
echo "Demo board made in $board"
cd "$board"

title "Mail waiting before the run"
echo "Queued by the board for FidoNet (DATA/pending.2):"
view DATA/pending.2
echo
echo "Received from other systems:"
ls -l NETMAIL OTHERNET

title "notos (no switch: the usage text)"
notos
title "notos 0 NETWORKID=2 /T (toss run for FidoNet on the local console)"
notos 0 NETWORKID=2 /T
title "Toss log of the FidoNet run (nodus0.tos)"
cat nodus0.tos
title "notos 0 NETWORKID=3 /T (toss run for OtherNet)"
notos 0 NETWORKID=3 /T
title "Toss log of the OtherNet run (nodus0.tos)"
cat nodus0.tos

title "Tossed mail for the board's areas and users: DATA/LOCAL.NET"
view DATA/LOCAL.NET
title "One of them with its text (hidden control lines marked): msgview --show 2 DATA/LOCAL.NET"
view --show 2 DATA/LOCAL.NET
if [ -e DATA/SPOOL.NET ]; then
  title "Mail in transit to other FidoNet systems: DATA/SPOOL.NET"
  view DATA/SPOOL.NET
fi

title "Packets in the network directory for the mailer (NETMAIL)"
ls -l NETMAIL
for f in NETMAIL/*.[Pp][Kk][Tt]; do
  echo "--- $f:"
  view "$f"
done
for f in NETMAIL/*.[Ll][Ss][Tt]; do
  echo "--- $f, the files the mailer sends with the packet:"
  tr -d '\r' < "$f"
done
for f in NETMAIL/*.[Ii][Mm][Mm]; do
  echo "--- $f: the mailer calls this packet's system at once"
done

title "EchoMail bundles (ECHOMAIL)"
ls -l ECHOMAIL
first=text
for f in ECHOMAIL/*; do
  echo "--- bundle $f:"
  show_bundle "$PWD/$f" "$first"
  first=
done

# The hub's board (demo/hub.toml), whose line is the bridge's line "hub" of
# this board; its toss run packs the NetMail it has for the demo board.
hub="$board-hub"
rm -rf "$hub"
sed "s#/tmp/orin-demo/#$board/#g" "$descriptions/hub.toml" > "$board/hub.toml"
"$bin/mkboard" "$board/hub.toml" "$hub"
title "The hub's toss run packs its mail for the demo board (notos 0 NETWORKID=2 /T in $hub)"
(cd "$hub" && notos 0 NETWORKID=2 /T >/dev/null)
ls -l "$hub/NETMAIL"

title "nodus 1 NETWORKID=2 /DIAL1:105/1: the demo board calls the hub through the modem bridge"
"$bin/modembridge" bridge.toml > bridge.out 2> bridge.log &
bridge=$!
for _ in $(seq 50); do grep -q '^ready' bridge.out && break; sleep 0.1; done
# The hub's modem answers by itself; its board then hands the call to
# nodus /HOST, as a board does with a call it has answered (the nth call).
answer_call() {
  (
    for _ in $(seq 900); do [ "$(grep -c 'connected to hub' bridge.log)" -ge "$1" ] && break; sleep 0.1; done
    cd "$hub" && DSZLOG="$hub/dszlog.txt" "$bin/nodus" 1 NETWORKID=2 /HOST >> "$hub/host.out" 2>&1
  ) &
  answer=$!
}
answer_call 1
# EMSI on both sides, ktx (ZModem) sends the demo board's packets and
# bundles and receives the hub's; each nodus then starts notos for line 1,
# which tosses what came.
DSZLOG="$board/dszlog.txt" "$bin/nodus" 1 NETWORKID=2 /DIAL1:105/1 | cat
wait "$answer" || true
for _ in $(seq 300); do pgrep -f "notos 1 NETWORKID=2" >/dev/null || break; sleep 0.2; done
cp kelsi1.log kelsi1-first.log
cp "$hub/kelsi1.log" "$hub/kelsi1-first.log"

title "The same call over TCP: NODUS.FON turns the hub's number into one the bridge dials over TCP"
# The dialling translation: no default prefix, one rule.
printf '\r\n1-503-555-0101 1-503-555-0199\r\n' > DATA/NODUS.FON
answer_call 2
DSZLOG="$board/dszlog.txt" "$bin/nodus" 1 NETWORKID=2 /DIAL1:105/1 | cat
wait "$answer" || true
for _ in $(seq 300); do pgrep -f "notos 1 NETWORKID=2" >/dev/null || break; sleep 0.2; done
rm DATA/NODUS.FON
grep -E 'dials|tcp|connected' bridge.log | tail -3
kill "$bridge"; wait "$bridge" || true
mv kelsi1-first.log kelsi1.log
mv "$hub/kelsi1-first.log" "$hub/kelsi1.log"
title "Session log of the first call (kelsi1.log)"
tr -d '\r' < kelsi1.log
title "The hub's session log of the first call ($hub/kelsi1.log)"
tr -d '\r' < "$hub/kelsi1.log"
title "Files sent and received, from the demo board's network log"
grep -E 'Network Transfer|Sent |Recv ' DATA/network.log | tr -d '\r' || true
title "The hub tossed what the demo board sent: $hub/DATA/LOCAL.NET"
view "$hub/DATA/LOCAL.NET"
title "The demo board tossed what the hub sent: DATA/LOCAL.NET"
view DATA/LOCAL.NET
title "The demo board's network directory after the call (what went is gone)"
ls -l NETMAIL
title "What the modem bridge saw (bridge.log)"
cat bridge.log

# binkp over TCP: the same two boards made anew beside the first ones, with
# the hub in the dialling lists as a binkp system ("B", host:port as its
# number). The hub's nodus answers each connection as inetd would start it
# (here socat hands it the connection as standard input and output).
port="${ORIN_DEMO_BINKP_PORT:-24599}"
bboard="$board-binkp"
bhub="$board-binkp-hub"
rm -rf "$bboard" "$bhub"
sed "s#1:105/1 1-503-555-0101 L E hubpass#1:105/1 127.0.0.1:$port L B hubpass#" "$descriptions/board.toml" \
  > "$board/binkp-board.toml"
sed -e "s#/tmp/orin-demo/#$board/#g" -e "s#1:105/42 1-503-555-0142 H E hubpass#1:105/42 127.0.0.1 H B hubpass#" \
  "$descriptions/hub.toml" > "$board/binkp-hub.toml"
"$bin/mkboard" "$board/binkp-board.toml" "$bboard" >/dev/null
"$bin/mkboard" "$board/binkp-hub.toml" "$bhub" >/dev/null
(cd "$bboard" && notos 0 NETWORKID=2 /T >/dev/null && notos 0 NETWORKID=3 /T >/dev/null)
(cd "$bhub" && notos 0 NETWORKID=2 /T >/dev/null)
title "nodus 1 NETWORKID=2 /DIAL1:105/1 by binkp: the hub answers on 127.0.0.1:$port with nodus 1 NETWORKID=2 /BINKP"
(cd "$bhub" && DSZLOG="$bhub/dszlog.txt" exec socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" \
  "EXEC:$bin/nodus 1 NETWORKID=2 /BINKP,nofork" 2> "$bhub/host.out") &
listener=$!
for _ in $(seq 50); do ss -ltn | grep -q ":$port " && break; sleep 0.1; done
(cd "$bboard" && DSZLOG="$bboard/dszlog.txt" "$bin/nodus" 1 NETWORKID=2 /DIAL1:105/1 | cat)
for _ in $(seq 300); do pgrep -f "notos 1 NETWORKID=2" >/dev/null || break; sleep 0.2; done
kill "$listener"; wait "$listener" 2>/dev/null || true
title "The hub's session log of the binkp call ($bhub/kelsi1.log)"
tr -d '\r' < "$bhub/kelsi1.log"
title "The binkp session in the demo board's network log"
sed -n '/Dialing Fido 1:105\/1 127.0.0.1/,$p' "$bboard/DATA/network.log" | tr -d '\r'
title "The hub tossed what came by binkp: $bhub/DATA/LOCAL.NET"
view "$bhub/DATA/LOCAL.NET"
title "The demo board tossed what came by binkp: $bboard/DATA/LOCAL.NET"
view "$bboard/DATA/LOCAL.NET"

title "The board directory after the runs"
ls -l "$board"
