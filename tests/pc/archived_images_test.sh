#!/usr/bin/env bash
# Program tests of qxpc on archived floppy images that LibDsk's dsktrans makes
# from a raw disk (APRIDISK: tests/suite/make_apridisk.py): every kind reads back the tree mtools put on the raw disk,
# is write-protected and left unchanged; sectors marked damaged in an IMD
# read with the BIOS's CRC and sector-not-found errors; `qxpc image convert`
# gives the raw disk again with the marks in its sidecar, and an IMD that
# dsktrans reads back as the raw disk.  Usage: archived_images_test.sh PATH-TO-QXPC
set -euo pipefail
qxpc=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1
cd "$work"
command -v dsktrans >/dev/null || fail "dsktrans is missing (libdsk-utils; tools/install-deps.sh installs it)"

mkdir -p tree/SUB
head -c 200000 /dev/urandom > tree/BIG.DAT
head -c 700 /dev/urandom > tree/SUB/SMALL.DAT
printf 'hello\r\n' > tree/README.TXT
mkfs.fat --invariant -C raw.img 1440 >/dev/null
mcopy -s -i raw.img tree/* ::/ || fail "mcopy onto raw.img"

# APRIDISK: LibDsk cannot write it here (dsktrans leaves an empty file), so
# make_apridisk.py writes it after the format's description.
for kind in imd:IMD copyqm:CQM tele:TD0 cfi:CFI apridisk:DSK; do
  img="disk.${kind#*:}"
  if [ "${kind%%:*}" = apridisk ]; then
    python3 "$here/../suite/make_apridisk.py" raw.img "$img" || fail "make_apridisk"
  else
    dsktrans -otype "${kind%%:*}" raw.img "$img" >/dev/null 2>&1 || fail "dsktrans -otype ${kind%%:*}"
  fi
  sum=$(sha256sum "$img")
  rm -rf out && mkdir out
  "$qxpc" --drive "C=$work/out" --drive "A=1.44M:$work/$img" copy -r 'A:\' 'C:\' >/dev/null || fail "copy -r from $img"
  diff -r tree out || fail "the tree read from $img differs"
  # Only read: a write is refused as on a disk with its tab set.
  if "$qxpc" --drive "A=1.44M:$work/$img" mkdir 'A:\NEW' 2>err.out; then fail "mkdir on $img succeeded"; fi
  grep -q 'DOS error 19' err.out || fail "mkdir on $img: $(cat err.out)"
  [ "$(sha256sum "$img")" = "$sum" ] && [ ! -e "$img.meta" ] || fail "$img was changed"
  "$qxpc" image convert "$img" "back-${kind#*:}.img" || fail "convert $img"
  cmp raw.img "back-${kind#*:}.img" || fail "$img converted back differs from the raw disk"
  [ ! -e "back-${kind#*:}.img.meta" ] || fail "a sidecar for a sound disk converted from $img"
done

# A raw image named .DSK, as emulators name them: LibDsk's raw driver has no
# sector IDs, so the layout comes from its boot sector.
cp raw.img plain.DSK
"$qxpc" image convert plain.DSK plain.img && cmp raw.img plain.img || fail "a raw image named .DSK"

# Sectors of BIG.DAT (its first cluster, then on) marked in the IMD: one read
# with a data error, one whose data could not be read.
first=$(mshowfat -i raw.img ::/BIG.DAT | sed 's/.*<\([0-9]*\).*/\1/')
lba=$((33 + first - 2 + 3))  # 1.44M: the data area starts at sector 33, one sector a cluster
chs() { echo "$(($1 / 36)):$((($1 / 18) % 2)):$(($1 % 18 + 1))"; }
cp disk.IMD marked.IMD
python3 "$here/../suite/imd_mark.py" marked.IMD "$(chs $lba)=crc"
cp disk.IMD absent.IMD
python3 "$here/../suite/imd_mark.py" absent.IMD "$(chs $lba)=absent"
for m in marked:23 absent:27; do
  if "$qxpc" --drive "A=1.44M:$work/${m%%:*}.IMD" type 'A:\BIG.DAT' >/dev/null 2>err.out; then
    fail "BIG.DAT read whole from ${m%%:*}.IMD"
  fi
  grep -q "DOS error ${m#*:}" err.out || fail "${m%%:*}.IMD: $(cat err.out)"
done
"$qxpc" --drive "A=1.44M:$work/marked.IMD" type 'A:\README.TXT' | cmp - tree/README.TXT || fail "README beside the damage"

"$qxpc" image convert marked.IMD marked.img || fail "convert marked.IMD"
IFS=: read -r c h s <<<"$(chs $lba)"
grep -qx "bad = \[\[$c, $h, $s\]\]" marked.img.meta || fail "the mark in the sidecar: $(cat marked.img.meta)"
cmp raw.img marked.img || fail "the converted data differs (a data error keeps its bytes)"
if "$qxpc" --drive "A=1.44M:$work/marked.img" type 'A:\BIG.DAT' >/dev/null 2>err.out; then fail "converted mark lost"; fi
grep -q 'DOS error 23' err.out || fail "marked.img: $(cat err.out)"
"$qxpc" image convert marked.IMD marked.img 2>err.out && fail "convert replaced a file without --force"
# The raw image is on the host's disk before it takes its name: written to its
# temporary file, fsync'ed, then renamed, as every file the machine replaces.
command -v strace >/dev/null || fail "strace is missing (tools/install-deps.sh installs it)"
# (The leak checker of a sanitizer build cannot run under ptrace.)
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -f -qq -o trace.out -e trace=openat,fsync,rename,renameat,renameat2 \
  "$qxpc" image convert raw.img synced.img || fail "convert under strace"
fd=$(grep -m1 '"synced.img.tmp", O_WRONLY' trace.out | sed 's/.*= //' || true)
synced=$(grep -n "fsync($fd)" trace.out | head -1 | cut -d: -f1 || true)
renamed=$(grep -n 'rename.*"synced.img.tmp", .*"synced.img")' trace.out | cut -d: -f1 || true)
[ -n "$fd" ] && [ -n "$synced" ] && [ -n "$renamed" ] && [ "$synced" -lt "$renamed" ] ||
  fail "the converted image is renamed before it is synced: $(cat trace.out)"
cmp raw.img synced.img || fail "synced.img differs"

# To IMD: read back by LibDsk's own tool as the raw disk. A damaged disk is
# refused, as an IMD written by LibDsk cannot carry the marks.
"$qxpc" image convert raw.img new.IMD || fail "convert to IMD"
dsktrans -otype raw new.IMD new.raw >/dev/null 2>&1 || fail "dsktrans reads new.IMD"
cmp raw.img new.raw || fail "the IMD written differs from the raw disk"
if "$qxpc" image convert marked.img lost.IMD 2>err.out; then fail "a damaged disk converted to IMD"; fi
grep -q 'damaged' err.out && [ ! -e lost.IMD ] || fail "refusal of a damaged disk: $(cat err.out)"

# Not a floppy image at all.
head -c 5000 /dev/urandom > junk.IMD
if "$qxpc" --drive "A=1.44M:$work/junk.IMD" dir 'A:\' 2>err.out; then fail "junk mounted"; fi
grep -q 'junk.IMD' err.out || fail "junk: $(cat err.out)"
echo "archived images: all checks passed"
