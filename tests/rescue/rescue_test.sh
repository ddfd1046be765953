#!/usr/bin/env bash
# qxtool list and extract over whole sets: floppy images made with mtools
# (given shuffled, one missing, one with bad sectors, one cut short), two sets
# mixed, a hard-disk set directory, and crafted names that must write nothing
# outside the target directory.
# Usage: rescue_test.sh QXTOOL MAKE_HEADER
set -euo pipefail
tool=$1
mkhdr=$2
for t in mformat mcopy mattrib mshowfat; do
  command -v $t >/dev/null || { echo "FAIL: $t (mtools) is needed by this test" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Runs qxtool, keeping stdout in out.txt and the status in $st.
run() { set +e; "$tool" "$@" >out.txt 2>err.txt; st=$?; set -e; }
has() { grep -qF -- "$1" out.txt || fail "output lacks '$1':"$'\n'"$(cat out.txt err.txt)"; }
lacks() { ! grep -qF -- "$1" out.txt || fail "output has '$1':"$'\n'"$(cat out.txt)"; }
status() { [ "$st" = "$1" ] || fail "status $st, not $1:"$'\n'"$(cat out.txt err.txt)"; }

# Source files, with fixed dates.
mkdir src
seq 1 9000 | awk '{ print "report line " $1 ", drive " ($1 % 7) }' > src/report.txt
printf 'read me first\r\n' > src/readme.txt
seq 1 40000 | awk '{ print "big file line " $1 " " ($1 * 7919 % 1000) }' > src/big.txt
seq 1 3000 | awk '{ print "notes " $1 }' > src/notes.txt
printf 'hidden data\r\n' > src/hidden.sys
seq 1 2000 | awk '{ print "manual page " $1 }' > src/manual.txt
touch -d '1992-12-20 03:12:44' src/*

"$tool" pack src/report.txt REPORT.{01 >/dev/null
"$tool" pack src/big.txt BIG.{01 >/dev/null
# BIG.{01 in three pieces, as the backup program splits it: every piece
# starts with the header as it stood when it was opened (CRC FFFFFFFFh),
# only the last carries the final CRC.
tail -c +25 BIG.{01 > big.stream
len=$(stat -c %s big.stream)
{ head -c 20 BIG.{01; printf '\377\377\377\377'; } > head.open
{ cat head.open; head -c $((len / 3)) big.stream; } > big.1
{ cat head.open; head -c $((2 * len / 3)) big.stream | tail -c +$((len / 3 + 1)); } > big.2
{ head -c 24 BIG.{01; tail -c +$((2 * len / 3 + 1)) big.stream; } > big.3

A='20 Dec 03:12:45 1992'
B='21 Dec 10:00:00 1992'
# disk IMAGE HEADER-FIELDS... -- HOSTFILE:DOSPATH...
disk() {
  local img=$1; shift
  local fields=()
  while [ "$1" != -- ]; do fields+=("$1"); shift; done
  shift
  "$mkhdr" hdr.bin "${fields[@]}"
  rm -f "$img"
  mformat -C -i "$img" -f 1440 -N 12345678 ::
  mcopy -m -i "$img" hdr.bin '::/BACKUPKZ.{@}'
  for item in "$@"; do
    local from=${item%%:*} to=${item#*:}
    local d=${to%/*}
    mmd -D s -i "$img" "::/${d%%/*}" 2>/dev/null || true
    [ "$d" = "${d%%/*}" ] || mmd -D s -i "$img" "::/$d" 2>/dev/null || true
    touch -d '1992-12-20 03:12:44' "$from"
    mcopy -m -i "$img" "$from" "::/$to"
  done
}
disk a1.img disk=1 disks=3 files=5 bytes=999 status=1 "est=$A" 'start=A:\C\BIG.{01' drives=CD -- \
  REPORT.{01:C/DOC/REPORT.{01 src/readme.txt:C/DOC/README.TXT src/manual.txt:C/DOC/MANUAL.TXT \
  big.1:C/BIG.{01
disk a2.img disk=2 disks=3 files=5 bytes=999 status=4 "est=$A" drives=CD -- big.2:C/BIG.{01
disk a3.img disk=3 disks=3 files=5 bytes=999 status=10 "est=$A" 'end=A:\C\BIG.{01' drives=CD -- \
  big.3:C/BIG.{01 src/notes.txt:D/DATA/NOTES.TXT src/hidden.sys:C/DOC/HIDDEN.SYS
mattrib -i a3.img +h +r ::/C/DOC/HIDDEN.SYS
# Set B: a plain file split over two disks.
head -c 1000000 /dev/urandom > plain.dat
head -c 700000 plain.dat > plain.1; tail -c +700001 plain.dat > plain.2
disk b1.img disk=1 disks=2 files=1 bytes=1000000 status=1 "est=$B" 'start=A:\E\PLAIN.DAT' drives=E -- plain.1:E/PLAIN.DAT
disk b2.img disk=2 disks=2 files=1 bytes=1000000 status=10 "est=$B" 'end=A:\E\PLAIN.DAT' drives=E -- plain.2:E/PLAIN.DAT

# --- list: shuffled images of two sets, grouped and in disk order.
run list a3.img b2.img a1.img b1.img a2.img
status 0
has "set \"$A\": 3 disks"
has "set \"$B\": 2 disks"
has "disk 1   a1.img"
for f in 'C:\DOC\REPORT.TXT' 'C:\DOC\README.TXT' 'C:\BIG.TXT' 'D:\DATA\NOTES.TXT' 'C:\DOC\HIDDEN.SYS' 'E:\PLAIN.DAT'; do
  grep -F -- "$f" out.txt | grep -q whole || fail "list: $f not whole"$'\n'"$(cat out.txt)"
done
grep -F 'C:\BIG.TXT' out.txt | grep -q "$(stat -c %s src/big.txt)  1992-12-20 03:12  A---  compressed disk 1,2,3" ||
  fail "list line of BIG.TXT: $(grep -F 'C:\BIG.TXT' out.txt)"
grep -F 'C:\DOC\HIDDEN.SYS' out.txt | grep -q 'ARH-  stored' || fail "attributes of HIDDEN.SYS"
has "covers only the first half of every 8192 bytes"
# A pattern picks files by name or by DOS path.
run list a1.img a2.img a3.img '*.TXT'
has 'C:\BIG.TXT'; lacks 'HIDDEN.SYS'
run list a1.img a2.img a3.img 'D:\*'
has 'D:\DATA\NOTES.TXT'; lacks 'REPORT.TXT'

# --- extract: two sets need --set; the chosen one comes out whole.
run extract a1.img a2.img a3.img b1.img b2.img --to out
status 2
grep -q -- "--set \"$B\"" err.txt || fail "the sets are not named: $(cat err.txt)"
[ ! -e out ] || fail "extract of two sets wrote something"
run extract a2.img b1.img a3.img a1.img b2.img --to out --set "$A"
status 0
cmp src/report.txt out/C/DOC/REPORT.TXT
cmp src/readme.txt out/C/DOC/README.TXT
cmp src/big.txt out/C/BIG.TXT
cmp src/notes.txt out/D/DATA/NOTES.TXT
cmp src/hidden.sys out/C/DOC/HIDDEN.SYS
[ ! -e out/E ] || fail "files of the other set extracted"
[ "$(stat -c %Y out/C/BIG.TXT)" = "$(stat -c %Y src/big.txt)" ] || fail "date of BIG.TXT"
[ ! -w out/C/DOC/HIDDEN.SYS ] || [ "$(id -u)" = 0 ] || fail "HIDDEN.SYS not read-only"
[ "$(stat -c %A out/C/DOC/HIDDEN.SYS | cut -c3)" = - ] || fail "HIDDEN.SYS keeps its write bit"
if python3 -c 'import os,sys; os.getxattr(sys.argv[1], "user.DOSATTRIB")' out/C/DOC/README.TXT 2>/dev/null; then
  [ "$(python3 -c 'import os,sys; print(os.getxattr(sys.argv[1], "user.DOSATTRIB").decode())' out/C/DOC/HIDDEN.SYS)" = 0x23 ] ||
    fail "hidden attribute not kept"
fi
[ -z "$(find out -name '.qxtool-*')" ] || fail "temporary files left"
run extract b2.img b1.img --to outb
status 0
cmp plain.dat outb/E/PLAIN.DAT

# No overwrite unless asked.
echo changed > out/C/DOC/README.TXT
run extract a1.img a2.img a3.img --to out
status 1
has 'README.TXT exists; not overwritten'
[ "$(cat out/C/DOC/README.TXT)" = changed ] || fail "an existing file was overwritten"
run extract a1.img a2.img a3.img --to out --force
status 0
cmp src/readme.txt out/C/DOC/README.TXT

# --- a missing middle disk: the split file named, the others whole.
run list a3.img a1.img
status 1
has "disk 2   missing"
grep -F 'C:\BIG.TXT' out.txt | grep -q 'NOT WHOLE: its part on disk 2 is missing' || fail "BIG.TXT: $(cat out.txt)"
grep -F 'C:\BIG.TXT' out.txt | grep -q 'disk 1 ' || fail "first part of BIG.TXT"
grep -F 'C:\BIG.TXT' out.txt | grep 'disk 3 ' | grep -q 'first part' || fail "last part of BIG.TXT: $(cat out.txt)"
grep -F 'C:\DOC\REPORT.TXT' out.txt | grep -q whole || fail "REPORT.TXT"
run extract a1.img a3.img --to miss --partial
status 1
cmp src/report.txt miss/C/DOC/REPORT.TXT
cmp src/notes.txt miss/D/DATA/NOTES.TXT
[ ! -e miss/C/BIG.TXT ] || fail "an incomplete BIG.TXT came out as whole"
[ -s miss/C/BIG.TXT.partial ] || fail "no readable part of BIG.TXT kept"
cmp -n "$(stat -c %s miss/C/BIG.TXT.partial)" src/big.txt miss/C/BIG.TXT.partial || fail "BIG.TXT.partial differs"
# The last disk missing: the set is known to be incomplete.
run list a1.img a2.img
status 1
has "or more (the last disk"
grep -F 'C:\BIG.TXT' out.txt | grep -q 'disk 3, which is not among the sources' || fail "$(cat out.txt)"

# --- bad sectors (a sidecar): one inside the compressed REPORT.{01, one in
# the plain README.TXT. REPORT.TXT is named, README.TXT comes out with zeros.
sector_of() {  # the third cluster of a file (one sector each on 1.44M), as [c, h, s]
  local cl; cl=$(mshowfat -i a1.img "$1" | sed 's/.*<\([0-9]*\).*/\1/')
  local lba=$((33 + cl + 2 - 2))
  echo "[$((lba / 36)), $(((lba / 18) % 2)), $((lba % 18 + 1))]"
}
cp a1.img bad1.img
printf 'media = "3.5HD"\ncylinders = 80\nsectors = 18\nbad = [%s, %s]\n' \
  "$(sector_of ::/C/DOC/REPORT.{01)" "$(sector_of ::/C/DOC/MANUAL.TXT)" > bad1.img.meta
run extract bad1.img a2.img a3.img --to bad --partial
status 1
has 'NOT WHOLE C:\DOC\REPORT.TXT: disk 1 (bad1.img): unreadable sector'
cmp src/big.txt bad/C/BIG.TXT
cmp src/notes.txt bad/D/DATA/NOTES.TXT
cmp src/readme.txt bad/C/DOC/README.TXT
[ ! -e bad/C/DOC/REPORT.TXT ] || fail "damaged REPORT.TXT written as whole"
[ -s bad/C/DOC/REPORT.TXT.partial ] && cmp -n "$(stat -c %s bad/C/DOC/REPORT.TXT.partial)" src/report.txt \
  bad/C/DOC/REPORT.TXT.partial || fail "readable part of REPORT.TXT"
# The plain file: every sector but the bad one, which reads as zeros.
has 'NOT WHOLE C:\DOC\MANUAL.TXT: disk 1 (bad1.img): unreadable sector in C\DOC\MANUAL.TXT at offset 1024'
[ ! -e bad/C/DOC/MANUAL.TXT ] || fail "damaged MANUAL.TXT written as whole"
cmp -n 1024 src/manual.txt bad/C/DOC/MANUAL.TXT.partial
cmp -i 1536 src/manual.txt bad/C/DOC/MANUAL.TXT.partial
[ "$(head -c 1536 bad/C/DOC/MANUAL.TXT.partial | tail -c 512 | tr -d '\0' | wc -c)" = 0 ] || fail "bad sector not zeros"
[ -f bad1.img.meta ] && [ "$(cat bad1.img.meta | wc -l)" = 4 ] || fail "the sidecar was changed"
cmp a1.img bad1.img || fail "the image was written"


# --- an image cut short is read as far as it goes; a disk without a set
# header is named; a folder of images stands for the images in it.
head -c 1000000 a3.img > a3cut.img
mformat -C -i empty.img -f 720 ::
mkdir box; cp a1.img a2.img box/
run list box a3cut.img empty.img
status 1
has "disk 3   a3cut.img"
has "empty.img: no usable set header"
grep -F 'D:\DATA\NOTES.TXT' out.txt | grep -q whole || fail "NOTES.TXT from the cut image: $(cat out.txt)"
[ "$(stat -c %s a3cut.img)" = 1000000 ] || fail "the cut image was changed"

# --- a hard-disk set directory, with crafted names beside good files.
mkdir -p hd/C/WORK
"$mkhdr" 'hd/BACKUPKZ.{@}' disk=1 disks=0 files=9 bytes=9 status=8 "est=$A" 'path=C:\WORK\' drives=C
cp REPORT.{01 hd/C/WORK/REPORT.{01
cp src/readme.txt hd/C/WORK/README.TXT
n=0
# Header names: traversal, a device (with and without extension), a drive,
# a wildcard, no NUL in its 13 bytes, a dot; each a compressed file.
for name in '..\EVIL.TXT' '../EVIL.TXT' 'CON' 'NUL.TXT' 'C:EVIL' 'EV?L.TXT' 'AAAAAAAAAAAAA' '..' ; do
  n=$((n + 1))
  { head -c 7 REPORT.{01; printf '%s' "$name" | head -c 13; head -c $((13 - ${#name} > 0 ? 13 - ${#name} : 0)) /dev/zero
    tail -c +21 REPORT.{01; } > "hd/C/WORK/X$n.{01"
done
touch marker; sleep 0.01
run list hd
status 1
[ "$(grep -c 'NOT WHOLE: the name in its header' out.txt)" = 8 ] || fail "crafted names: $(cat out.txt)"
has 'hard-disk set'
run extract hd --to hdout
status 1
cmp src/report.txt hdout/C/WORK/REPORT.TXT
cmp src/readme.txt hdout/C/WORK/README.TXT
[ "$(grep -c 'NOT WHOLE C:\\WORK\\X' out.txt)" = 8 ] || fail "crafted names extracted: $(cat out.txt)"
[ "$(find hdout -type f | wc -l)" = 2 ] || fail "extra files: $(find hdout -type f)"
[ -z "$(find . -newer marker -name '*EVIL*' -o -newer marker -name 'CON*' -o -newer marker -name 'NUL*')" ] || fail "a crafted name was written"
# A symbolic link in the way inside DIR is not followed.
mkdir victim hdlink; ln -s ../victim hdlink/C
run extract hd --to hdlink
status 1
has 'not a directory (or a symbolic link'
[ -z "$(ls -A victim)" ] || fail "written through a symbolic link: $(ls -A victim)"

# --- damaged boot sector, FAT and directories: read as far as they go,
# never a crash, nothing written outside the target.
RANDOM=11
for i in $(seq 1 40); do
  cp a1.img mut.img
  for k in 1 2 3 4 5 6; do
    printf "\\x$(printf %02x $((RANDOM % 256)))" |
      dd of=mut.img bs=1 seek=$((RANDOM % (512 * 40))) conv=notrunc status=none
  done
  run extract mut.img --to "mut/$i" --partial
  [ "$st" = 0 ] || [ "$st" = 1 ] || fail "damaged image $i: status $st: $(cat err.txt)"
  ! LC_ALL=C grep -q '[^[:print:][:space:]]' out.txt || fail "damaged image $i: raw bytes printed"
done
[ -n "$(find mut -type f)" ] || fail "nothing came out of any damaged image"
[ -z "$(find mut -type f | grep -v '^mut/[0-9]*/[A-Z]/')" ] || fail "written outside DIR/X: $(find mut -type f)"

# --- damaged directory entries: every entry passed over is named and the run
# ends with 1; the files beside it come out. One byte of the name DOC in C\.
patch_name() {  # IMAGE OLD11 NEWHEX: the directory entry named OLD11 renamed
  python3 - "$@" <<'PY'
import sys
img, old, new = sys.argv[1], sys.argv[2].encode(), bytes.fromhex(sys.argv[3])
data = bytearray(open(img, "rb").read())
at = data.find(old)
assert at >= 0 and at % 32 == 0, "no entry " + sys.argv[2]
data[at:at + len(new)] = new
open(img, "wb").write(data)
PY
}
disk names.img disk=1 disks=1 files=3 bytes=99 status=8 "est=$A" drives=C -- \
  src/readme.txt:C/DOC/README.TXT src/notes.txt:C/DOC/NOTES.TXT src/hidden.sys:C/TOP.SYS
#      lower case  backslash  slash   escape  wildcard  NUL     a dot   dots
for new in 644f43 445c43 442f43 441b43 442a43 440043 442e43 2e2e2e; do
  cp names.img n.img
  patch_name n.img 'DOC        ' "$new"
  run list n.img
  status 1
  grep -F 'disk 1: C\' out.txt | grep -qE 'passed over|cannot be read' || fail "name $new: not named: $(cat out.txt)"
  grep -F 'C:\TOP.SYS' out.txt | grep -q whole || fail "name $new: TOP.SYS: $(cat out.txt)"
  run extract n.img --to "names-$new" -q
  status 1
  grep -qF 'disk 1: C\' out.txt || fail "name $new: extract does not name it: $(cat out.txt)"
  cmp src/hidden.sys "names-$new/C/TOP.SYS"
done
# A damaged drive letter loses no drive silently.
cp names.img n.img
patch_name n.img 'C          ' 63
run list n.img
status 1
has 'c: a one-character directory that is not a drive letter; passed over'

# A directory whose entry points at itself: the directory is read once, the
# entry that leads back into it is named, exit 1.
disk loop.img disk=1 disks=1 files=2 bytes=99 status=8 "est=$A" drives=C -- src/readme.txt:C/DOC/README.TXT
mmd -D s -i loop.img ::/C/DOC/LOOP
python3 - loop.img <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
doc = data.find(b"DOC        \x10")
loop = data.find(b"LOOP       \x10")
data[loop + 26:loop + 28] = data[doc + 26:doc + 28]   # LOOP's first cluster: DOC's own
open(sys.argv[1], "wb").write(data)
PY
run list loop.img
status 1
has 'C\DOC\LOOP\: the directory cannot be read'
[ "$(grep -c 'C:\\DOC\\' out.txt)" = 1 ] || fail "the loop listed its file more than once: $(cat out.txt)"
grep -F 'C:\DOC\README.TXT' out.txt | grep -q whole || fail "README.TXT in the loop: $(cat out.txt)"
run extract loop.img --to loopout
status 1
cmp src/readme.txt loopout/C/DOC/README.TXT

# --- a set that ends short of its header's count, or whose backup did not end.
mkdir -p short/C
"$mkhdr" 'short/BACKUPKZ.{@}' disk=1 disks=0 files=3 bytes=30 status=8 "est=$A" drives=C
cp src/readme.txt short/C/README.TXT
cp src/notes.txt short/C/NOTES.TXT
run list short
status 1
has 'the set is short: its header counts 3 files (30 bytes), 2 were found'
run extract short --to shortout
status 1
has 'the set is short'
cmp src/notes.txt shortout/C/NOTES.TXT
disk cut.img disk=1 disks=1 files=1 bytes=15 status=0 "est=$A" drives=C -- src/readme.txt:C/README.TXT
run list cut.img
status 1
has 'the backup of this set did not end'

# --- a set directory whose header is missing or cut: its files rescued by
# the directory layout (compressed ones by their own headers), and said so.
for how in missing empty; do
  rm -rf nohdr; mkdir -p nohdr/C/WORK
  cp REPORT.{01 nohdr/C/WORK/REPORT.{01
  cp src/readme.txt nohdr/C/WORK/README.TXT
  [ $how = empty ] && : > 'nohdr/BACKUPKZ.{@}'
  run extract nohdr --to "nohdrout-$how"
  status 1
  has 'without a readable set header'
  cmp src/report.txt "nohdrout-$how/C/WORK/REPORT.TXT"
  cmp src/readme.txt "nohdrout-$how/C/WORK/README.TXT"
done

# --- two sets with one time stamp (two runs in the same second, or a fixed
# clock): the stamp is all that names a set. Set directories with other files
# are never taken for one disk given twice in silence; disks whose headers
# count other files are said to be of two sets; a true copy is only noted.
mkdir -p same1/C same2/C
"$mkhdr" 'same1/BACKUPKZ.{@}' disk=1 disks=0 files=1 bytes=15 status=8 "est=$A" drives=C
"$mkhdr" 'same2/BACKUPKZ.{@}' disk=1 disks=0 files=1 bytes=15 status=8 "est=$A" drives=C
cp src/readme.txt same1/C/README.TXT
cp src/readme.txt same2/C/OTHER.TXT
run list same1 same2
status 1
has 'SAME STAMP: disk 1 given twice with other files: same1 is used, same2 is NOT read'
run extract same1 same2 --to sameout -q
status 1
has 'SAME STAMP:'
"$mkhdr" 'same2/BACKUPKZ.{@}' disk=1 disks=0 files=2 bytes=30 status=8 "est=$A" drives=C
run list same1 same2
status 1
has 'SAME STAMP: same1 and same2 carry this stamp but not the same set'
rm -rf same2; cp -a same1 same2
run list same1 same2
status 0
has 'note: disk 1 given twice: same1 is used, same2 (the same disk) passed over'
lacks 'SAME STAMP'
# A set directory's header (no disk count) is a valid header.
"$tool" header 'same1/BACKUPKZ.{@}' >out.txt || fail "qxtool header on a set directory's header: $(cat out.txt)"
has 'a restore from a set directory (no count checks) accepts it'

# --- a directory entry that claims 4 GiB for a plain file of 700000 bytes:
# what is read past the file's clusters is zeros, but never more than the
# disk holds (under a file-size limit far below 4 GiB).
disk huge.img disk=1 disks=1 files=1 bytes=700000 status=8 "est=$B" drives=E -- plain.1:E/PLAIN.DAT
python3 - <<'PY'
b = bytearray(open('huge.img', 'rb').read())
at = b.find(b'PLAIN   DAT')
assert at > 0 and at % 32 == 0
b[at + 28:at + 32] = b'\xff\xff\xff\xff'
open('huge.img', 'wb').write(b)
PY
(ulimit -f 8192; run extract huge.img --to huge --partial; echo "$st" >huge.st)
st=$(cat huge.st)
status 1
size=$(stat -c %s huge/E/PLAIN.DAT.partial)
[ "$size" -le 1474560 ] || fail "4 GiB entry: $size bytes written, more than the disk holds"
cmp -n 700000 plain.1 huge/E/PLAIN.DAT.partial || fail "4 GiB entry: the file's own bytes differ"
has 'more than the disk holds'

# --- an image whose host name holds escape sequences: named with \xNN, so
# that nothing of the name reaches the terminal as a control sequence.
esc=$'x\e[2Jy.img'
cp a1.img "$esc"
run list "$esc"
has 'x\x1B[2Jy.img'
run extract "$esc" --to esc-out
has 'x\x1B[2Jy.img'
! grep -q $'\e' out.txt err.txt || fail "an escape byte of an image's name reached the output: $(cat -A out.txt)"

# --- bad usage.
for args in "extract a1.img" "list" "extract a1.img --to o --bogus" "list a1.img --set nosuch"; do
  run $args
  status 2
done
echo "qxtool rescue: all checks passed"
