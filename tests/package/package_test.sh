#!/usr/bin/env bash
# The Debian package of a build: made by CPack from the install rules,
# unpacked into a scratch root (dpkg-deb -x, no root needed), its control
# fields, its files and its manual pages checked, and the demonstration run
# from the unpacked programs and descriptions, as a SysOp would after
# installing it.
#   package_test.sh BUILD_DIR
# Exit code 77 (skipped) without cpack or dpkg-deb.
set -uo pipefail
build="$(cd "$1" && pwd)"
for tool in cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/orin-package.XXXXXX")"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
finish() {
  if [ "$status" -eq 0 ]; then rm -rf "$scratch"; else echo "(scratch files kept in $scratch)"; fi
  exit "$status"
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack -G DEB failed"
  finish
fi
shopt -s nullglob
debs=("$scratch"/out/*.deb)
if [ "${#debs[@]}" -ne 1 ]; then
  fail "cpack made ${#debs[@]} packages, not one"
  finish
fi
deb="${debs[0]}"
echo "package: $(basename "$deb")"

# Control fields: the programs' version, the programs the gateway starts,
# and the libraries dpkg-shlibdeps found.
version="$(sed -n 's/.*kProgramVersion = "\([^"]*\)".*/\1/p' "$(dirname "$0")/../../suite/version.h")"
[ "$(dpkg-deb -f "$deb" Package)" = orin-fido ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), programs' $version"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
names=" $(sed 's/ *([^)]*)//g; s/,/ /g' <<<"$depends") "
for dep in lrzsz zip unzip arj arc lhasa nomarch libc6 libstdc++6; do
  [[ "$names" == *" $dep "* ]] || fail "Depends lacks $dep"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

# Everything lies under /usr: programs, manual pages, the shared files; no
# board directory.
outside="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$outside" ] || fail "files outside /usr: $outside"
programs="notos nodus mkboard msgview modembridge ktx"
[ "$(ls "$root/usr/bin" | sort | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$programs" | sort | tr '\n' ' ')" ] ||
  fail "usr/bin holds: $(ls "$root/usr/bin" | tr '\n' ' ')"
share="$root/usr/share/orin-fido"
for f in demo/board.toml demo/hub.toml demo/demo.sh examples/systemd/orin-fido-poll@.service \
  examples/systemd/orin-fido-poll@.timer examples/systemd/orin-fido-toss@.service \
  examples/systemd/orin-fido-toss@.timer examples/systemd/orin-modembridge.service examples/systemd/orin-fido-binkp.socket \
  examples/systemd/orin-fido-binkp@.service \
  examples/logrotate/orin-fido; do
  [ -f "$share/$f" ] || fail "missing share/orin-fido/$f"
done

# A manual page for each program, clean for mandoc's lint (or, without
# mandoc, for man's warnings) and readable by lexgrog for whatis.
for p in $programs; do
  page="$root/usr/share/man/man1/$p.1.gz"
  if [ ! -f "$page" ]; then
    fail "no manual page $p.1.gz"
    continue
  fi
  if command -v mandoc >/dev/null; then
    lint="$(mandoc -T lint "$page" 2>&1)" || fail "mandoc -T lint $p.1 ended with $?"
  else
    lint="$(man --warnings -l "$page" 2>&1 >/dev/null)"
  fi
  [ -z "$lint" ] || fail "$p.1: $lint"
  if command -v lexgrog >/dev/null; then
    lexgrog "$page" >/dev/null || fail "lexgrog cannot read the NAME section of $p.1"
  fi
done

# The example units, with the unpacked programs in their command lines, as
# systemd reads them (a template as its instance for network 2).
if command -v systemd-analyze >/dev/null; then
  units="$scratch/units"
  templates="$scratch/templates"  # where a socket finds the service it starts per connection
  mkdir -p "$units" "$templates"
  for f in "$share"/examples/systemd/*; do
    name="$(basename "$f")"
    sed "s#/usr/bin/#$root/usr/bin/#g" "$f" >"$units/${name/@./@2.}"
    sed "s#/usr/bin/#$root/usr/bin/#g" "$f" >"$templates/$name"
  done
  verify="$(cd "$units" && SYSTEMD_UNIT_PATH="$templates:" systemd-analyze verify --man=no ./* 2>&1)" ||
    fail "systemd-analyze verify ended with $?"
  [ -z "$verify" ] || fail "the example units: $verify"
fi

# The tools name the package's version.
for p in mkboard msgview modembridge ktx; do
  out="$("$root/usr/bin/$p" --version)" || fail "$p --version ended with $?"
  [ "$out" = "$p (ORIN FidoNet gateway) $version" ] || fail "$p --version: $out"
done

# The demonstration from the unpacked files: the two boards exchange their
# mail through the modem bridge and toss it.
board="$scratch/demo"
if ! ORIN_BIN_DIR="$root/usr/bin" ORIN_DEMO_DIR="$board" bash "$share/demo/demo.sh" >"$scratch/demo.out" 2>&1; then
  cat "$scratch/demo.out"
  fail "the demonstration ended with an error"
  finish
fi
view() { "$root/usr/bin/msgview" --json "$1" 2>/dev/null; }
view "$board/DATA/LOCAL.NET" | grep -q '"Mail from the hub"' ||
  fail "the demo board did not toss the hub's NetMail"
view "$board-hub/DATA/LOCAL.NET" | grep -q '"Welcome to FIDO.TEST"' ||
  fail "the hub did not toss the demo board's EchoMail"

# The log rotation snippet, on the demo board's logs and as the user running
# the test: the logs are renamed, the first copy kept as it is.
if command -v logrotate >/dev/null; then
  sed -e "s#/srv/orin/#$board/#g" -e "s#su orin orin#su $(id -un) $(id -gn)#" \
    "$share/examples/logrotate/orin-fido" >"$scratch/logrotate.conf"
  rotate="$(logrotate -f -s "$scratch/logrotate.state" "$scratch/logrotate.conf" 2>&1)" ||
    fail "logrotate ended with an error: $rotate"
  for log in DATA/network.log kelsi1.log nodus0.tos; do
    [ -f "$board/$log.1" ] && [ ! -e "$board/$log" ] || fail "logrotate did not rotate $log: $rotate"
  done
fi
if [ "$status" -ne 0 ]; then cat "$scratch/demo.out"; fi
finish
