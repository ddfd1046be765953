#!/usr/bin/env bash
# Program tests of qxpc where things go wrong: every command that could not do
# all it was asked exits non-zero and names what was not done; host names that
# fold to one DOS name are refused, not overwritten; copy -r keeps directories'
# dates and attributes and takes DIR/. ; odd-sized images are read as far as
# they go.  Usage: qxpc_failures_test.sh PATH-TO-QXPC
set -euo pipefail
qxpc=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1
cd "$work"
mkdir c out
printf 'data\n' > c/file.txt

# Disks of every kind of trouble.
mkfs.fat --invariant -C ok.img 1440 >/dev/null
cp ok.img wp.img && printf 'media = "3.5HD"\nwrite_protected = true\n' > wp.img.meta
mkfs.fat --invariant -r 16 -C fullroot.img 360 >/dev/null
for i in $(seq 1 16); do : > "f$i.txt"; done
mcopy -i fullroot.img f*.txt :: && rm f*.txt
cp ok.img badtrack.img
tracks=$(for t in $(seq 0 159); do [ "$t" = 3 ] && printf '0, ' || printf '18, '; done)
printf 'media = "3.5HD"\ncylinders = 80\nsectors = 18\ntracks = [%s]\n' "${tracks%, }" > badtrack.img.meta
head -c 30000 /dev/urandom > c/big.bin
"$qxpc" newdisk blank.img --media 3.5HD
cp ok.img badboot.img && printf '\0\0' | dd of=badboot.img bs=1 seek=11 conv=notrunc status=none
mkdir -p loop/sub && ln -s .. loop/sub/up
deep=deep; for i in 1 2 3 4 5 6 7 8; do deep="$deep/ABCDEFGH"; done; mkdir -p "$deep" && : > "$deep/X.TXT"

# NAME | what stderr must say | arguments of qxpc
cases=(
  "write-protected disk|write protect|--drive C=$work/c --drive A=1.44M:$work/wp.img copy C:\\FILE.TXT A:\\"
  "missing DOS source|file not found|--drive C=$work/c copy C:\\NONE.TXT out/"
  "missing host source|No such file|--drive C=$work/c copy nothing.txt C:\\"
  "full root directory|FILE.TXT|--drive C=$work/c --drive A=360K:$work/fullroot.img copy C:\\FILE.TXT A:\\"
  "write onto an unformatted track|BIG.BIN|--drive C=$work/c --drive A=1.44M:$work/badtrack.img copy C:\\BIG.BIN A:\\"
  "copy -r from an empty drive|not ready|--drive C=$work/c --drive A=1.44M copy -r A:\\ out/"
  "copy -r from an unformatted disk|A:|--drive C=$work/c --drive A=1.44M:$work/blank.img copy -r A:\\ out/"
  "copy -r from a bad boot sector|general failure|--drive C=$work/c --drive A=1.44M:$work/badboot.img copy -r A:\\ out/"
  "copy -r of a tree that holds itself|holds itself|--drive C=$work/c copy -r loop C:\\"
  "copy -r of a tree deeper than DOS paths|path not found|--drive C=$work/c copy -r deep C:\\"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name says args <<<"$c"
  read -ra argv <<<"$args"
  set +e
  "$qxpc" "${argv[@]}" >/dev/null 2>err.txt
  rc=$?
  set -e
  [ $rc -ne 0 ] && [ $rc -lt 128 ] || fail "$name: status $rc"
  grep -qi -- "$says" err.txt || fail "$name: stderr does not say '$says': $(cat err.txt)"
done
# The failed writes leave nothing half written behind.
fsck.fat -n badtrack.img >fsck.out || { cat fsck.out; fail "fsck.fat after a failed write"; }
mdir -i badtrack.img ::/BIG.BIN >/dev/null 2>&1 && fail "a half-written BIG.BIN was left"
q() { "$qxpc" --drive "C=$work/c" --drive "A=1.44M:$work/ok.img" "$@"; }

# Host names folding to one DOS name: the first is copied, the rest refused.
mkdir fold && printf 'first' > fold/README && printf 'second' > fold/ReadMe && printf 'third' > fold/readme
set +e
q copy -r fold 'A:\FOLD' >/dev/null 2>err.txt
rc=$?
set -e
[ $rc -eq 1 ] || fail "folding names: status $rc"
[ "$(grep -c 'folds to the DOS name README' err.txt)" = 2 ] || fail "folding names: $(cat err.txt)"
[ "$(q type 'A:\FOLD\README')" = first ] || fail "the first README was overwritten"

# copy -r DIR/. copies the entries of DIR; directories keep date and attributes.
mkdir -p tree/SUB && printf 'x' > tree/SUB/X.TXT && printf 'y' > tree/Y.TXT
touch -d '1993-04-05 06:07:08' tree/SUB
q copy -r tree/. 'A:\' >/dev/null || fail "copy -r tree/. A:\\"
[ "$(q type 'A:\SUB\X.TXT')" = x ] && [ "$(q type 'A:\Y.TXT')" = y ] || fail "tree/. not copied into the root"
q dir 'A:\' | grep -Eq '^SUB +<DIR> +04-05-93 +6:07a$' || fail "directory date on DOS: $(q dir 'A:\')"
q attrib +H 'A:\SUB'
q copy -r 'A:\SUB' out/ >/dev/null || fail "copy -r A:\\SUB out/"
[ "$(date -r out/SUB '+%Y-%m-%d %H:%M')" = '1993-04-05 06:07' ] || fail "directory date on the host: $(date -r out/SUB)"
if getfattr -n user.DOSATTRIB out/SUB >/dev/null 2>&1 || python3 -c "import os; os.getxattr('out/SUB','user.DOSATTRIB')" 2>/dev/null; then
  q copy -r out/SUB 'C:\' >/dev/null || fail "copy -r out/SUB C:\\"
  q attrib 'C:\SUB' | grep -q '^    H' || fail "hidden directory: $(q attrib 'C:\SUB')"
fi
fsck.fat -n ok.img >fsck.out || { cat fsck.out; fail "fsck.fat after copy -r"; }

# newdisk takes only the labels that label takes.
for bad in 'A*B' 'TWO.PARTS' ' LEAD'; do
  "$qxpc" newdisk lab.img --media 3.5HD --format 1.44M --label "$bad" --force 2>err.txt && fail "newdisk took label '$bad'"
  q label A: "$bad" 2>>err.txt && fail "label took '$bad'"
done
"$qxpc" newdisk lab.img --media 3.5HD --format 1.44M --label 'my disk' --force || fail "newdisk with a good label"

# A truncated image: what it holds is read, the rest is unreadable.
mkfs.fat --invariant -C short.img 1200 >/dev/null
mcopy -i short.img c/file.txt ::/FILE.TXT
truncate -s 1000000 short.img
out=$("$qxpc" --drive "A=1.2M:$work/short.img" type 'A:\FILE.TXT' 2>err.txt) || fail "truncated image: $(cat err.txt)"
[ "$out" = data ] || fail "truncated image read: $out"
grep -q 'not a standard disk size' err.txt || fail "truncated image not named: $(cat err.txt)"
echo "qxpc failure tests passed"
