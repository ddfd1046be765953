#!/usr/bin/env bash
# A script made with planedit drives an unattended flopsave run into a
# hard-disk directory, and flopload restores the set it wrote: target (typed
# without its closing backslash), date, include, exclude and compression
# reach the backup through the script file alone.
# Usage: unattended_test.sh PLANEDIT FLOPSAVE FLOPLOAD DATA-DIR
set -euo pipefail
planedit=$(realpath "$1")
flopsave=$(realpath "$2")
flopload=$(realpath "$3")
data=$(realpath "$4")
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir c e orig
cat > m.toml <<EOF
clock = "1992-12-20T03:12:45"
current = 'C:\\'
[drive.C]
kind = "fixed"
root = "c"
[drive.D]
kind = "fixed"
root = "$data"
[drive.E]
kind = "fixed"
root = "e"
[console]
mode = "headless"
keys = "k.keys"
transcript = "t.txt"
EOF
# run PROGRAM KEYS ARGS...: rc is its status.
run() {
  local prog=$1 keys=$2
  shift 2
  printf '%s' "$keys" > k.keys
  set +e
  QXPC=m.toml "$prog" "$@" >out.txt 2>err.txt
  rc=$?
  set -e
}

mkdir c/DATA
printf 'a small file\r\n' > c/DATA/A.TXT
for i in $(seq 1 3000); do printf 'line %d of a text that repeats itself\r\n' "$i"; done > c/DATA/BIG.TXT
printf 'too old\r\n' > c/DATA/OLD.TXT
touch -d '1990-06-01 12:00' c/DATA/OLD.TXT
printf 'excluded\r\n' > c/DATA/COPY.BAK
cp -p c/DATA/* orig/

# The form: C:\NIGHTLY.SCR, Bypass ON, DFLT, Verify ON, 01/01/91, Compress
# ON, Erase ALL, Format ALL, target E:\BACKUP, one include, one exclude.
run "$planedit" '<Home><Ctrl-End>C:\NIGHTLY.SCR<Enter>O<Enter>D<Enter>O<Enter>010191<Enter>O<Enter>A<Enter>A<Enter>E:\BACKUP<Enter>C:\DATA\*.*<Tab>C:\DATA\*.BAK<Tab><Enter>'
[ "$rc" = 0 ] || fail "planedit status $rc: $(cat err.txt)"
printf '/BE:\\BACKUP\\\r\n/CON\r\n/D01/01/91\r\n/EALL\r\n/FALL\r\n/NON\r\n/VON\r\n/IC:\\DATA\\*.*\r\n/XC:\\DATA\\*.BAK\r\n' |
  cmp - c/NIGHTLY.SCR || fail "script: $(od -c c/NIGHTLY.SCR)"

# The backup asks nothing and waits for no key: its end report is left on
# the screen (the last screen of the run).
run "$flopsave" '' 'C:\NIGHTLY.SCR' S
[ "$rc" = 0 ] || fail "flopsave status $rc: $(cat err.txt) $(cat c/FLOPSAVE.MSG 2>/dev/null)"
[ "$(grep -c '^--- wait' t.txt)" = 0 ] || fail "flopsave waited for keys: $(grep '^--- wait' t.txt)"
sed -n '/^--- end ---$/,$p' t.txt | grep -q 'without errors' || fail "the end report is not left on the screen"
grep -q 'Backup completed without errors.' c/FLOPSAVE.MSG || fail "log: $(cat c/FLOPSAVE.MSG)"
[ -f 'e/BACKUP/BACKUPKZ.{@}' ] || fail "no set header in E:\\BACKUP\\: $(find e)"
[ "$(ls e)" = BACKUP ] || fail "files beside the target: $(ls e)"
[ -e e/BACKUP/C/DATA/OLD.TXT ] && fail "a file older than the date was backed up"
ls e/BACKUP/C/DATA | grep -q 'BAK' && fail "an excluded file was backed up"
ls e/BACKUP/C/DATA/BIG.* >/dev/null || fail "BIG.TXT not in the set: $(ls e/BACKUP/C/DATA)"
[ -e e/BACKUP/C/DATA/BIG.TXT ] && fail "BIG.TXT stored without compression"

# The restore puts back what was selected, and only that.
rm -rf c/DATA
# The restore from the set directory asks for no disk and waits for no key either.
run "$flopload" '' 'E:\BACKUP\' /NON
[ "$rc" = 0 ] || fail "flopload status $rc: $(cat err.txt) $(cat c/FLOPLOAD.MSG 2>/dev/null)"
[ "$(grep -c '^--- wait' t.txt)" = 0 ] || fail "flopload waited for keys: $(grep '^--- wait' t.txt)"
cmp orig/A.TXT c/DATA/A.TXT && cmp orig/BIG.TXT c/DATA/BIG.TXT || fail "restored files differ"
[ "$(ls c/DATA | sort | tr '\n' ' ')" = 'A.TXT BIG.TXT ' ] || fail "restored: $(ls c/DATA)"
grep -q 'Expanded      C:\\DATA\\BIG.TXT' c/FLOPLOAD.MSG || fail "restore log: $(cat c/FLOPLOAD.MSG)"
echo "unattended run passed"
