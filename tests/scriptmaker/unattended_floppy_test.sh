#!/usr/bin/env bash
# A script made with planedit drives an unattended flopsave run onto blank
# 360K disks of the floppy magazine (a file larger than a disk, so the set
# spans three), every disk is read back with mtools and checked with
# fsck.fat, and flopload restores the set from the disks into a fresh C:.
# Usage: unattended_floppy_test.sh PLANEDIT FLOPSAVE FLOPLOAD QXTOOL DATA-DIR
set -euo pipefail
planedit=$(realpath "$1")
flopsave=$(realpath "$2")
flopload=$(realpath "$3")
qxtool=$(realpath "$4")
data=$(realpath "$5")
command -v mdir >/dev/null && command -v mcopy >/dev/null || { echo "FAIL: mtools is needed" >&2; exit 1; }
command -v fsck.fat >/dev/null || { echo "FAIL: fsck.fat (dosfstools) is needed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "FAIL: python3 is needed" >&2; exit 1; }
export TZ=UTC MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir c r a orig
# machine NAME C-FOLDER: C: a hard disk in C-FOLDER (current directory C:\),
# D: the shipped data files, A: a 360K drive whose magazine is a/.
machine() {
  cat > "$1" <<EOF
clock = "1992-12-20T03:12:45"
current = 'C:\\'
[drive.A]
kind = "360K"
disks = "a"
[drive.C]
kind = "fixed"
root = "$2"
[drive.D]
kind = "fixed"
root = "$data"
[console]
mode = "headless"
keys = "k.keys"
transcript = "t.txt"
EOF
}
machine save.toml c
machine load.toml r
# run MACHINE PROGRAM KEYS ARGS...: rc is its status.
run() {
  local m=$1 prog=$2 keys=$3
  shift 3
  printf '%s' "$keys" > k.keys
  rm -f t.txt
  set +e
  QXPC=$m "$prog" "$@" >out.txt 2>err.txt
  rc=$?
  set -e
}

# The sources: BIG.DAT does not compress and fills more than two disks,
# NOTES.TXT compresses, two small files, and one the exclude leaves out.
mkdir c/DATA
printf 'a small file\r\n' > c/DATA/A.TXT
printf 'second\r\n' > c/DATA/B.DOC
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(13).randbytes(800000))' > c/DATA/BIG.DAT
for i in $(seq 1 2000); do printf 'note %d: the nightly run wrote this line\r\n' "$i"; done > c/DATA/NOTES.TXT
printf 'excluded\r\n' > c/DATA/COPY.BAK
touch -d '1992-11-02 10:20:30' c/DATA/*
cp -p c/DATA/* orig/

# The form: C:\NIGHTLY.SCR, Bypass ON, 360K, Verify ON, no date, Compress
# ON, Erase ALL, Format ALL, target A:, one include, one exclude.
run save.toml "$planedit" '<Home><Ctrl-End>C:\NIGHTLY.SCR<Enter>O<Enter>3<Enter>O<Enter><Enter>O<Enter>A<Enter>A<Enter>A:<Enter>C:\DATA\*.*<Tab>C:\DATA\*.BAK<Tab><Enter>'
[ "$rc" = 0 ] || fail "planedit status $rc: $(cat err.txt)"
printf '/BA:\r\n/CON\r\n/EALL\r\n/FALL\r\n/NON\r\n/S360K\r\n/VON\r\n/IC:\\DATA\\*.*\r\n/XC:\\DATA\\*.BAK\r\n' |
  cmp - c/NIGHTLY.SCR || fail "script: $(od -c c/NIGHTLY.SCR)"

# These are the only keys of the backup: C to the disk-count question, then
# for each of the three disks the next blank disk of the magazine and C to
# its request (the script's format and erase settings answer for blank
# disks). The end report waits for no key: it is left on the screen.
run save.toml "$flopsave" 'C<next A:>C<next A:>C<next A:>C' 'C:\NIGHTLY.SCR' S
[ "$rc" = 0 ] || fail "flopsave status $rc: $(cat err.txt) $(cat c/FLOPSAVE.MSG 2>/dev/null)"
[ "$(grep -c '^--- wait' t.txt)" = 4 ] || fail "flopsave waits: $(grep '^--- wait' t.txt)"
log=c/FLOPSAVE.MSG
grep -q '^Backup completed without errors\.' $log || fail "log: $(cat $log)"
[ "$(grep -c '^Disk [0-9] of [0-9] is ready\.' $log)" = 3 ] || fail "disks in the log: $(cat $log)"
grep -q '^Disk 3 of 3 is ready\.' $log || fail "last disk: $(cat $log)"
grep -q '^Compressed    C:\\DATA\\NOTES.TXT to A:\\C\\DATA\\NOTES\.{' $log || fail "NOTES.TXT not compressed: $(cat $log)"
grep -q '^Stored        C:\\DATA\\BIG.DAT to A:\\C\\DATA\\BIG.DAT' $log || fail "BIG.DAT: $(cat $log)"
[ "$(grep -c '^Continued     BIG.DAT' $log)" = 2 ] || fail "BIG.DAT not split over three disks: $(cat $log)"
grep -q 'COPY.BAK' $log && fail "the excluded file was backed up: $(cat $log)"

# The magazine: the drive held disk001 until the first <next A:>, so the set
# is disk002 to disk004 and nothing else was written.
[ ! -s a/disk001.img ] || fail "disk001 was written"
[ "$(ls a | grep -c '\.img$')" = 4 ] || fail "magazine: $(ls a)"

# fsck.fat -n: its banner, summary and the two label remarks on a boot
# sector without an extended BPB are accepted, every other line is a fault.
fsck_faults() {
  local out
  set +e
  out=$(fsck.fat -n "$1" 2>&1)
  local st=$?
  set -e
  [ "$st" -le 1 ] || echo "status $st"
  printf '%s\n' "$out" | grep -v -E \
    -e '^fsck\.fat [0-9][0-9.]* \(.*\)$' \
    -e "^Label '' stored in boot sector is not valid\.$" \
    -e "^Volume label '[^']*' stored in root directory and label '' stored in boot sector and different\.$" \
    -e '^ *Auto-copying volume label from root directory to boot sector\.$' \
    -e '^ *Auto-removing label from boot sector\.$' \
    -e '^Leaving filesystem unchanged\.$' \
    -e ': [0-9]+ files, [0-9]+/[0-9]+ clusters$' -e '^ *$' || true
}
# Every disk of the set: sound, labelled with its number, copied out whole.
for n in 1 2 3; do
  img=a/disk00$((n + 1)).img
  bad=$(fsck_faults $img)
  [ -z "$bad" ] || fail "fsck.fat $img: $bad"
  mdir -/ -i $img :: > mdir$n.txt 2>&1 || fail "mdir $img: $(cat mdir$n.txt)"
  grep -q "Volume in drive : is QX0$n 122092" mdir$n.txt || fail "label of $img: $(cat mdir$n.txt)"
  mkdir -p mread/$n
  mcopy -s -n -m -i $img '::*' mread/$n/ 2>mcopy.err || fail "mcopy $img: $(cat mcopy.err)"
  # The header's disk number, and on the last disk the true count (earlier
  # disks keep the estimate they were written with).
  hdr=$(head -c 2 mread/$n/'BACKUPKZ.{@}' | od -An -tu1 | tr -s ' ')
  [ "${hdr% *}" = " $n" ] || fail "header of $img: disk and count$hdr"
  [ "$n" != 3 ] || [ "$hdr" = " 3 3" ] || fail "last header: disk and count$hdr"
done
# The set rebuilt from what mtools read: the pieces of each file joined in
# disk order, the compressed one unpacked, equals the selected files.
(cd mread && find . -path './*/C/*' -type f | cut -d/ -f3- | sort -u) > stored.txt
[ "$(tr '\n' ' ' < stored.txt)" = 'C/DATA/A.TXT C/DATA/B.DOC C/DATA/BIG.DAT C/DATA/NOTES.{01 ' ] ||
  fail "files on the disks: $(cat stored.txt)"
cat mread/*/C/DATA/BIG.DAT | cmp - orig/BIG.DAT || fail "BIG.DAT read back differs"
[ "$(ls mread/*/C/DATA/BIG.DAT | wc -l)" = 3 ] || fail "BIG.DAT pieces: $(ls mread/*/C/DATA/BIG.DAT)"
cmp mread/1/C/DATA/A.TXT orig/A.TXT && cmp mread/1/C/DATA/B.DOC orig/B.DOC || fail "small files read back differ"
"$qxtool" unpack mread/*/C/DATA/'NOTES.{01' notes.out >qxtool.txt 2>&1 || fail "qxtool unpack: $(cat qxtool.txt)"
cmp notes.out orig/NOTES.TXT || fail "NOTES.TXT read back differs"

# The restore from the disks into a fresh C:, asking nothing (/NON): disk 1
# put in by name (the drive still holds the blank disk001), then the next
# disk at each request; the end report waits for no key.
run load.toml "$flopload" '<insert A: disk002.img>C<next A:>C<next A:>C' /NON
[ "$rc" = 0 ] || fail "flopload status $rc: $(cat err.txt) $(cat r/FLOPLOAD.MSG 2>/dev/null)"
[ "$(grep -c '^--- wait' t.txt)" = 3 ] || fail "flopload waits: $(grep '^--- wait' t.txt)"
grep -q '^The restore is complete, without errors\.' r/FLOPLOAD.MSG || fail "restore log: $(cat r/FLOPLOAD.MSG)"
grep -q '^Expanded      C:\\DATA\\NOTES.TXT' r/FLOPLOAD.MSG || fail "restore log: $(cat r/FLOPLOAD.MSG)"
[ "$(ls r | tr '\n' ' ')" = 'DATA FLOPLOAD.MSG ' ] || fail "restored drive: $(ls r)"
[ "$(ls r/DATA | tr '\n' ' ')" = 'A.TXT B.DOC BIG.DAT NOTES.TXT ' ] || fail "restored: $(ls r/DATA)"
for f in A.TXT B.DOC BIG.DAT NOTES.TXT; do
  cmp orig/$f r/DATA/$f || fail "restored $f differs"
  [ "$(stat -c %Y orig/$f)" = "$(stat -c %Y r/DATA/$f)" ] || fail "restored $f has another date"
done
echo "unattended floppy run passed"
