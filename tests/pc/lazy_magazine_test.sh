#!/usr/bin/env bash
# A floppy drive's magazine folder and its first blank disk are made when a
# disk is first needed, not at every boot: runs that never touch A: leave the
# current directory as it was; the first access to A: makes disk001.img.
# Usage: lazy_magazine_test.sh PATH-TO-QXPC (of a build tree holding planedit)
set -euo pipefail
qxpc=$(realpath "$1")
build=$(cd "$(dirname "$1")/.." && pwd)
planedit=$build/scriptmaker/planedit
src=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$planedit" ] || { echo "FAIL: no planedit at $planedit" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
no_magazine() { [ ! -e "$1/qx-floppies" ] || fail "$2 made the magazine: $(ls -R "$1/qx-floppies")"; }

# The built-in machine (A: keeps its magazine in ./qx-floppies).
mkdir "$work/plain" && cd "$work/plain"
q() { env -u QXPC "$qxpc" "$@"; }
q dir 'C:\' >/dev/null || fail "dir C:\\"
q machine >/dev/null || fail "machine"
no_magazine . "qxpc dir C:\\"
q dir 'A:\' >/dev/null 2>&1 || true  # a blank disk has no file system yet
[ -f qx-floppies/disk001.img ] || fail "the first access to A: made no disk"
grep -q '^media = "3.5HD"$' qx-floppies/disk001.img.meta || fail "disk001 is not a blank 1.44M disk: $(cat qx-floppies/disk001.img.meta)"
[ "$(ls qx-floppies)" = disk001.img$'\n'disk001.img.meta ] || fail "the magazine holds: $(ls qx-floppies)"
# Its next boot uses that disk and makes no other.
q dir 'A:\' >/dev/null 2>&1 || true
[ "$(ls qx-floppies | wc -l)" = 2 ] || fail "a second disk was made: $(ls qx-floppies)"

# planedit, headless on a machine with the same drive A:, left at once.
mkdir "$work/pe" && cd "$work/pe"
mkdir c
cat >m.toml <<TOML
current = 'C:\\'
[drive.A]
kind = "1.44M"
disks = "qx-floppies"
[drive.C]
kind = "fixed"
root = "c"
[drive.D]
kind = "fixed"
root = "$src/data"
[console]
mode = "headless"
keys = "k.keys"
TOML
printf '%s' '<Ctrl-Esc>' >k.keys
QXPC=m.toml "$planedit" >out.txt 2>err.txt || true
[ -s err.txt ] && grep -qi 'error' err.txt && fail "planedit: $(cat err.txt)"
no_magazine . "planedit"
echo "lazy magazine: ok"
