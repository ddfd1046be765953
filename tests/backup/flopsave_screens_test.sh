#!/usr/bin/env bash
# flopsave run whole, headless, into a hard-disk directory: from a script with
# no key but the one that closes the end report; scripts whose target would
# empty a drive root or the sources; a script that cannot be found; then the
# options screen and the path field driven by keys, F8 into script mode.
# Usage: flopsave_screens_test.sh FLOPSAVE QXTOOL DATA_DIR
set -euo pipefail
flopsave=$1 qxtool=$2 data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

setup() {
  rm -rf c d run.keys run.screens
  mkdir -p c/WORK/DATA d
  cp "$data/flopsave.LNG" c/
  echo hello > c/WORK/A.TXT
  seq 1 5000 > c/WORK/B.TXT
  echo old > c/WORK/C.BAK
  echo data > c/WORK/DATA/D.TXT
}
# run KEYS SCRIPT-LINES...: writes C:\WORK\RUN.SCR and runs flopsave on it; status in $status.
run() {
  printf '%s' "$1" > run.keys
  shift
  printf '%s\r\n' "$@" > c/WORK/RUN.SCR
  status=0
  "$flopsave" 'C:\WORK\RUN.SCR' S >/dev/null 2>&1 || status=$?
}
cat > qxpc.toml <<'TOML'
current = 'C:\WORK'
clock = "1992-12-20T03:12:45"
[drive.C]
kind = "fixed"
root = "c"
[drive.D]
kind = "fixed"
root = "d"
capacity = "20M"
[console]
mode = "headless"
keys = "run.keys"
transcript = "run.screens"
TOML

# A target without its trailing backslash, a relative include, an exclude.
# With /NON no key is pressed: the end report does not wait for one.
setup
run '' '/BD:\BACK' '/NON' '/CON' '/IC:\WORK\*.*' '/XC:\WORK\*.BAK' '/IDATA\*.*'
[ "$status" = 0 ] || fail "script run ended with $status"
[ -f 'd/BACK/BACKUPKZ.{@}' ] || fail "no set header in D:\\BACK\\"
cmp c/WORK/A.TXT d/BACK/C/WORK/A.TXT || fail "A.TXT stored wrong"
cmp c/WORK/DATA/D.TXT d/BACK/C/WORK/DATA/D.TXT || fail "the relative include is not below its absolute directory"
[ ! -e d/BACK/C/WORK/C.BAK ] || fail "the excluded file was stored"
"$qxtool" unpack 'd/BACK/C/WORK/B.{01' b.txt >/dev/null
cmp c/WORK/B.TXT b.txt || fail "B.TXT compressed wrong"
tr -d '\r' < c/WORK/FLOPSAVE.MSG > log.txt
grep -qx 'Stored        C:\\WORK\\DATA\\D.TXT to D:\\BACK\\C\\WORK\\DATA\\D.TXT' log.txt || fail "log: $(cat log.txt)"
grep -qx 'Backup completed without errors.' log.txt || fail "log has no good end"
! grep -q 'Bad script line' log.txt || fail "a good script logged a bad line"
header=$("$qxtool" header 'd/BACK/BACKUPKZ.{@}' || true)
grep -q 'source_drives *"C"' <<<"$header" || fail "source drives: $header"

# Targets that would empty a drive root or the sources: refused as bad lines,
# nothing deleted. With /NON no one is there to answer the box: the run ends
# at once (158), the line logged; without it the options screen then shows
# (Esc, Y leaves).
for target in '/BC:\' '/BC:\.\' '/BC:\WORK\'; do
  setup
  run '' "$target" '/NON' '/IC:\WORK\*.*'
  [ "$status" = 158 ] || fail "$target with /NON: exit $status, not 158"
  grep -q '^--- wait' run.screens && fail "$target with /NON: a key was waited for"
  grep -q "Bad script line: ${target//\\/\\\\}\$" <(tr -d '\r' < c/WORK/FLOPSAVE.MSG) || fail "$target with /NON not logged"
  [ -f c/WORK/A.TXT ] && [ -f c/WORK/DATA/D.TXT ] && [ -f c/flopsave.LNG ] || fail "$target with /NON: files deleted"
  setup
  run 'C<Esc>Y' "$target" '/IC:\WORK\*.*'
  [ "$status" = 201 ] || fail "$target: exit $status, not 201"
  grep -q "Bad script line: ${target//\\/\\\\}\$" <(tr -d '\r' < c/WORK/FLOPSAVE.MSG) || fail "$target not logged"
  ! grep -q 'The target directory holds files' run.screens || fail "$target: erase question asked"
  [ -f c/WORK/A.TXT ] && [ -f c/WORK/DATA/D.TXT ] && [ -f c/flopsave.LNG ] || fail "$target: files deleted"
done

# A script that does not exist: the box, A ends the run as an abort.
setup
printf 'AX' > run.keys
status=0
"$flopsave" 'C:\WORK\NONE.SCR' S >/dev/null 2>&1 || status=$?
[ "$status" = 205 ] || fail "missing script: exit $status, not 205"

# Interactive: F3 twice to D:, F9 makes D:\BACK\ (C) and confirms it, C, the
# path field takes a specification, the run, any key closes the report.
setup
printf '%s' '<F3><F3><F9>BACK<Enter>C<Enter>C<Ctrl-Home>C:\WORK\*.TXT<Enter>X' > run.keys
status=0
"$flopsave" >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "interactive run: exit $status"
cmp c/WORK/A.TXT d/BACK/C/WORK/A.TXT || fail "interactive run: A.TXT"
[ -e d/BACK/C/WORK/B.TXT ] && [ ! -e d/BACK/C/WORK/C.BAK ] || fail "interactive run: not what *.TXT selects"

# F9 refuses a root however it is spelled (R edits again, Esc gives up); C is
# then refused until a directory is confirmed; Esc, N stays; Esc, Y ends (201).
setup
printf '%s' '<F3><F3><F9><Ctrl-Home>\.\<Enter>R<Esc>CC<Esc>N<Esc>Y' > run.keys
status=0
"$flopsave" >/dev/null 2>&1 || status=$?
[ "$status" = 201 ] || fail "options Esc: exit $status, not 201"
grep -q 'A hard-disk target needs a directory' run.screens || fail "root target not refused"
[ "$(tr -d '\r' < c/WORK/FLOPSAVE.MSG | tail -n 1)" = 'The run was ended from the options screen.' ] || fail "options Esc: log"
[ -f c/WORK/A.TXT ] && [ -f c/flopsave.LNG ] || fail "options Esc: files deleted"

# F8: the path field asks for a script name (RUN becomes C:\WORK\RUN.SCR), the
# script sets no prompting, so the run goes on from the script's lists.
setup
printf '%s\r\n' '/BD:\BACK\' '/NON' '/IC:\WORK\DATA\*.*' > c/WORK/RUN.SCR
printf '%s' '<F8><Ctrl-Home>RUN<Enter>X' > run.keys
status=0
"$flopsave" >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "F8 script run: exit $status"
cmp c/WORK/DATA/D.TXT d/BACK/C/WORK/DATA/D.TXT || fail "F8 script run: D.TXT"
[ ! -e d/BACK/C/WORK/A.TXT ] || fail "F8 script run: A.TXT is not in the script's lists"

# F8 after F9 confirmed D:\BACK\: a script that names no target keeps the
# confirmed directory, and C on the options screen runs into it.
setup
printf '%s\r\n' '/IC:\WORK\DATA\*.*' > c/WORK/RUN.SCR
printf '%s' '<F3><F3><F9>BACK<Enter>C<Enter><F8><Ctrl-Home>RUN<Enter>CX' > run.keys
status=0
"$flopsave" >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "F8 after F9: exit $status"
! grep -q 'A hard-disk target needs a directory' run.screens || fail "F8 after F9: the confirmed target was dropped"
cmp c/WORK/DATA/D.TXT d/BACK/C/WORK/DATA/D.TXT || fail "F8 after F9: D.TXT not in the confirmed target"
echo "all flopsave screen runs passed"
