#!/usr/bin/env bash
# The end of a program closes what it left open, as DOS does: a headless
# flopsave run whose key script is used up at the end box (the machine ends
# the run) still leaves every line of its log in FLOPSAVE.MSG.
# Usage: program_end_test.sh PATH-TO-QXPC (of a build tree holding flopsave)
set -euo pipefail
build=$(cd "$(dirname "$1")/.." && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
flopsave=$build/backup/flopsave
[ -x "$flopsave" ] || { echo "FAIL: no flopsave at $flopsave" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir -p c/SRC t
cp "$src/data/flopsave.LNG" "$src/data/flopsave.hlp" c/
printf 'one\n' >c/SRC/ONE.TXT
printf 'two\n' >c/SRC/TWO.TXT
cat >m.toml <<'TOML'
dos = "5.0"
clock = "1992-12-20T03:12:45"
current = 'C:\'
[drive.C]
kind = "fixed"
root = "c"
[drive.D]
kind = "fixed"
root = "t"
[console]
mode = "headless"
keys = "run.keys"
TOML
# run KEYS: a backup of C:\SRC into D:\BACK; its status in $status.
run() {
  rm -rf t/* c/FLOPSAVE.MSG
  printf '%s\n' "$1" >run.keys
  set +e
  QXPC=m.toml "$flopsave" 'C:\SRC\*.*' x >out.txt 2>err.txt
  status=$?
  set -e
}
to_end='<F3><F3><F9>BACK<Enter>C<Enter>C<Enter>'

run "$to_end<Enter>"
[ "$status" = 0 ] || fail "a whole run: status $status: $(cat err.txt)"
cp c/FLOPSAVE.MSG whole.msg

run "$to_end"
grep -q 'key script is used up' err.txt || fail "the run was not ended by the machine: $(cat err.txt)"
[ -s c/FLOPSAVE.MSG ] || fail "the log is empty"
for f in ONE TWO; do
  grep -q "^Stored .*C:\\\\SRC\\\\$f.TXT" c/FLOPSAVE.MSG || fail "no line for $f.TXT: $(cat c/FLOPSAVE.MSG)"
done
# Every line up to the end box, as the whole run wrote them (CR LF and all).
n=$(wc -c <c/FLOPSAVE.MSG)
cmp -n "$n" c/FLOPSAVE.MSG whole.msg || fail "the log differs from the whole run's"
[ "$(tail -c 2 c/FLOPSAVE.MSG | od -An -c | tr -d ' ')" = '\r\n' ] || fail "the last line is cut"
echo "program end: ok"
