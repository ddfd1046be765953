#!/usr/bin/env bash
# Bytes outside printable ASCII that a user handed over (a bad command line of
# qxpc or qxtool, an unknown key name in a key script) come back on standard
# error as \xNN, never raw: an escape sequence in them must not reach the
# terminal. Usage: unusual_bytes_test.sh PATH-TO-QXPC (of a build tree)
set -euo pipefail
qxpc=$1
build=$(cd "$(dirname "$1")/.." && pwd)
qxtool=$build/tools/qxtool
flopsave=$build/backup/flopsave
for p in "$qxtool" "$flopsave"; do [ -x "$p" ] || { echo "FAIL: no $p" >&2; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir c
esc=$'\e]0;owned\a\e[2J'   # a title change and a screen clear
shown='\x1B]0;owned\x07\x1B[2J'

# check NAME STATUS: the run's stderr (err.txt) holds the bytes escaped and
# no control byte but the line ends; its status is STATUS.
check() {
  [ "$rc" = "$2" ] || fail "$1: status $rc, not $2: $(cat -v err.txt)"
  grep -qF "$shown" err.txt || fail "$1: the bytes are not shown as \\xNN: $(cat -v err.txt)"
  if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f-\xff]' err.txt; then fail "$1: raw bytes on stderr: $(cat -v err.txt)"; fi
}
run() { set +e; "$@" >/dev/null 2>err.txt; rc=$?; set -e; }

run "$qxpc" "$esc";                                 check "qxpc unknown command" 2
run "$qxpc" --drive "C=$esc" dir;                   check "qxpc bad --drive" 2
run "$qxpc" --drive "C=$work/c" type "C:\\$esc";    check "qxpc DOS path" 1
: >"x$esc"
run "$qxpc" newdisk "x$esc" --media 3.5HD;          check "qxpc host file name" 1
run "$qxtool" "$esc";                               check "qxtool unknown command" 2
run "$qxtool" crc "no$esc";                         check "qxtool crc" 1
run "$qxtool" header "no$esc";                      check "qxtool header" 2
run "$qxtool" list c "--$esc";                      check "qxtool unknown option" 2

# A key script with an unknown key name stops the machine before it starts.
cat >m.toml <<'TOML'
[drive.C]
kind = "fixed"
root = "c"
[console]
mode = "headless"
keys = "run.keys"
TOML
printf 'abc<%s>\n' "$esc" >run.keys
QXPC=m.toml run "$flopsave";                        check "unknown key name" 2
grep -q 'run.keys:1: unknown key name <' err.txt || fail "the fault is not named: $(cat -v err.txt)"
# A NUL byte in the name is shown too, with all that follows it.
printf 'abc<Ent\0er%s>\n' "$esc" >run.keys
QXPC=m.toml run "$flopsave";                        check "NUL in a key name" 2
grep -qF "unknown key name <Ent\x00er$shown>" err.txt || fail "the name is cut at its NUL: $(cat -v err.txt)"
# Names and a label on a disk from elsewhere hold control bytes: qxpc dir and
# qxpc label list them as \xNN, never raw on the terminal.
mkfs.fat --invariant -C odd.img 1440 >/dev/null
{ printf 'L\e]0;x\a    \x08'; head -c 20 /dev/zero; printf 'A\e[2J\a  TXT\x20'; head -c 20 /dev/zero; } |
  dd of=odd.img bs=512 seek=19 conv=notrunc status=none   # the first two root entries of a 1.44M disk
for listing in "dir A:\\" "label A:"; do
  set +e
  "$qxpc" --drive A=1.44M:odd.img $listing >out.txt 2>err.txt
  rc=$?
  set -e
  [ "$rc" = 0 ] || fail "qxpc $listing: status $rc: $(cat err.txt)"
  if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' out.txt; then fail "qxpc $listing: raw bytes: $(cat -v out.txt)"; fi
done
grep -qF 'Volume in drive A is L\x1B]0;x\x07' out.txt || fail "label: $(cat out.txt)"
"$qxpc" --drive A=1.44M:odd.img dir 'A:\' | grep -qF 'A\x1B[2J\x07' || fail "dir: the name is not shown as \\xNN"
echo "unusual bytes: ok"
