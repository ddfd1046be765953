#!/usr/bin/env bash
# Program tests of qxpc on floppy images: a new 1.44M disk filled by
# `qxpc copy -r` passes fsck.fat and reads back identical with mtools; a tree
# put on by mtools comes back identical through qxpc; newdisk, label, free,
# dir, del and attrib work on A:.  Usage: floppy_qxpc_test.sh PATH-TO-QXPC
set -euo pipefail
qxpc=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1
cd "$work"

# A tree of about 1.4 MB in 8.3 names: small and large files, nested directories.
mkdir -p tree/DOCS/DEEP/DEEPER tree/BIN tree/EMPTY
head -c 400000 /dev/urandom > tree/BIN/BIG.DAT
head -c 300000 /dev/urandom > tree/DOCS/MID.DAT
for i in $(seq 1 60); do head -c $((i * 97)) /dev/urandom > "tree/DOCS/DEEP/F$i.TXT"; done
head -c 512 /dev/urandom > tree/DOCS/DEEP/DEEPER/S512.BIN
: > tree/ZERO.TXT
printf 'hello\r\n' > tree/README.TXT

"$qxpc" newdisk a.img --media 3.5HD --format 1.44M --label backup || fail "newdisk"
q() { "$qxpc" --drive "C=$work/tree" --drive "A=1.44M:$work/a.img" "$@"; }
q copy -r 'C:\' 'A:\' >/dev/null || fail "copy -r onto the floppy"
fsck.fat -n a.img >fsck.out || { cat fsck.out; fail "fsck.fat after copy -r"; }
mkdir back
mcopy -s -n -m -i a.img '::/*' back/ || fail "mcopy back"
diff -r tree back || fail "tree read back by mtools differs"

out=$(q dir 'A:\')
grep -q '^ Volume in drive A is BACKUP' <<<"$out" || fail "label in dir: $out"
q label A: 'QX01 122092' || fail "label"
[ "$(mlabel -s -i a.img ::)" = " Volume label is QX01 122092" ] || fail "label seen by mtools: $(mlabel -s -i a.img ::)"
q label A: | grep -q 'is QX01 122092' || fail "label shown"
q del 'A:\DOCS\DEEP\F1*.TXT' || fail "del with wildcards"
[ "$(q type 'A:\README.TXT')" = "$(cat tree/README.TXT)" ] || fail "type"
q mkdir 'A:\NEWDIR' && mdir -i a.img ::/NEWDIR >/dev/null || fail "mkdir"
q attrib +R 'A:\README.TXT' || fail "attrib"
mattrib -i a.img ::/README.TXT | grep -q '^ *A *R' || fail "attribute seen by mtools: $(mattrib -i a.img ::/README.TXT)"
fsck.fat -n a.img >fsck.out || { cat fsck.out; fail "fsck.fat after del and label"; }
free=$(q free A: | tr -d ',')
mfree=$(minfo -i a.img :: >/dev/null 2>&1; mdir -i a.img ::/ | tail -1 | tr -d ' ,' | sed 's/bytesfree//')
grep -q "$mfree" <<<"$free" || fail "free space $free against $mfree"

# The reverse: mtools writes, qxpc reads.
mkfs.fat --invariant -C b.img 1440 >/dev/null
mcopy -s -i b.img tree/* ::/ || fail "mcopy onto b.img"
mkdir out
"$qxpc" --drive "C=$work/out" --drive "A=1.44M:$work/b.img" copy -r 'A:\' 'C:\' >/dev/null || fail "copy -r from the floppy"
diff -r tree out || fail "tree read by qxpc differs"

# A blank disk is unformatted: DOS cannot read it.
"$qxpc" newdisk blank.img --media 3.5HD || fail "newdisk blank"
"$qxpc" --drive "C=$work/out" --drive "A=1.44M:$work/blank.img" free A: >/dev/null 2>&1 && fail "a blank disk was readable"
# A machine of one floppy drive starts on A:; dir reports the unreadable blank
# disk as an error instead of an empty listing.
"$qxpc" --drive "A=1.44M:$work/a.img" dir >/dev/null || fail "floppy-only machine"
set +e
"$qxpc" --drive "A=1.44M:$work/blank.img" dir 'A:\' >/dev/null 2>err.out
rc=$?
set -e
[ $rc -eq 1 ] && grep -q 'DOS error' err.out || fail "dir of a blank disk: status $rc, $(cat err.out)"
# A damaged boot sector gives a DOS error, not a crash.
printf '\0\0' | dd of=b.img bs=1 seek=11 conv=notrunc status=none
set +e
"$qxpc" --drive "C=$work/out" --drive "A=1.44M:$work/b.img" free A: >/dev/null 2>err.out
rc=$?
set -e
[ $rc -ne 0 ] && [ $rc -lt 128 ] || fail "damaged disk: status $rc"
grep -qi 'general failure' err.out || fail "damaged disk message: $(cat err.out)"
echo "floppy qxpc tests passed"
