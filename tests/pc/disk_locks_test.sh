#!/usr/bin/env bash
# One program at a time on a floppy disk: an image held by another program
# (here util-linux flock(1) holds its lock, as a second machine would) stops
# flopsave and qxpc at once with a message and a non-zero status, before they
# write anything: at the start (the magazine's first disk), at the next disk,
# and while the magazine folder is locked for a new disk.
# Usage: disk_locks_test.sh PATH-TO-QXPC (of a build tree holding flopsave)
set -euo pipefail
qxpc=$1
build=$(cd "$(dirname "$1")/.." && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
flopsave=$build/backup/flopsave
[ -x "$flopsave" ] || { echo "FAIL: no flopsave at $flopsave" >&2; exit 1; }
command -v flock >/dev/null || { echo "FAIL: flock (util-linux) is needed by this test" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir -p c/SRC floppies
cp "$src/data/flopsave.LNG" "$src/data/flopsave.hlp" c/
head -c 2000000 /dev/urandom >c/SRC/RAND.BIN   # two disks' worth, stored as it is
printf '/BA:\r\n/S1.4M\r\n/FALL\r\n/EALL\r\n/COFF\r\n/NON\r\n/IC:\\SRC\\*.*\r\n' >c/RUN.SCR
cat >m.toml <<'TOML'
dos = "5.0"
clock = "1992-12-20T03:12:45"
current = 'C:\'
[drive.A]
kind = "1.44M"
disks = "floppies"
[drive.C]
kind = "fixed"
root = "c"
[console]
mode = "headless"
keys = "run.keys"
TOML
printf 'C<next A:>C<next A:>C<Enter>\n' >run.keys
# backup [HELD...]: flopsave over the script while flock holds each HELD
# path; its status in $status, stderr in err.txt.
backup() {
  local cmd=(env QXPC=m.toml "$flopsave" 'C:\RUN.SCR' S)
  for h in "$@"; do cmd=(flock -n "$h" "${cmd[@]}"); done
  set +e
  "${cmd[@]}" >out.txt 2>err.txt
  status=$?
  set -e
}
says_in_use() { grep -q "$1 is in use by another program" err.txt || fail "$2: no message: $(cat err.txt)"; }

# The first disk held: nothing starts, nothing is written, no disk is made.
"$qxpc" newdisk floppies/disk001.img --media 3.5HD
cp floppies/disk001.img first.img
backup floppies/disk001.img
[ "$status" = 2 ] || fail "first disk held: status $status: $(cat err.txt)"
says_in_use disk001.img "first disk held"
cmp -s floppies/disk001.img first.img || fail "first disk held: the disk was written"
[ "$(ls floppies)" = "$(printf 'disk001.img\ndisk001.img.meta')" ] || fail "first disk held: $(ls floppies)"
[ ! -e c/FLOPSAVE.MSG ] || fail "first disk held: the program ran"

# The next disk held: the run stops when it is asked for, that disk untouched.
"$qxpc" newdisk floppies/disk002.img --media 3.5HD
cp floppies/disk002.img second.img
backup floppies/disk002.img
[ "$status" = 4 ] || fail "next disk held: status $status: $(cat err.txt)"
says_in_use disk002.img "next disk held"
cmp -s floppies/disk002.img second.img || fail "next disk held: the disk was written"

# An empty magazine whose folder is locked: the first disk cannot be made.
rm -f floppies/* c/FLOPSAVE.MSG
backup floppies
[ "$status" = 4 ] || fail "folder held: status $status: $(cat err.txt)"
says_in_use floppies "folder held"
[ -z "$(ls floppies)" ] || fail "folder held: a disk was made: $(ls floppies)"

# qxpc on a held image stops as a bad machine.
"$qxpc" newdisk held.img --media 3.5HD --format 1.44M
set +e
flock -n held.img "$qxpc" --drive A=1.44M:held.img dir 'A:\' >out.txt 2>err.txt
status=$?
set -e
[ "$status" = 2 ] || fail "qxpc on a held image: status $status: $(cat err.txt)"
says_in_use held.img "qxpc on a held image"

# qxpc image convert does not replace an image another program holds.
"$qxpc" newdisk other.img --media 3.5HD --format 720K
cp held.img held.before
set +e
flock -n held.img "$qxpc" image convert other.img held.img --force >out.txt 2>err.txt
status=$?
set -e
[ "$status" = 1 ] || fail "convert over a held image: status $status: $(cat err.txt)"
says_in_use held.img "convert over a held image"
cmp -s held.img held.before || fail "convert over a held image: the image was replaced"

# qxpc newdisk --force does not cut an image another program holds.
set +e
flock -n held.img "$qxpc" newdisk held.img --media 3.5HD --format 1.44M --force >out.txt 2>err.txt
status=$?
set -e
[ "$status" != 0 ] || fail "newdisk over a held image: status 0"
says_in_use held.img "newdisk over a held image"
cmp -s held.img held.before || fail "newdisk over a held image: the image was cut"

# Nothing held: the same backup runs to its end over two disks.
backup
[ "$status" = 0 ] || fail "free magazine: status $status: $(cat err.txt)"
[ "$(ls floppies/*.img | wc -l)" -ge 2 ] || fail "free magazine: disks $(ls floppies)"
echo "disk locks: ok"
