#!/usr/bin/env bash
# qxtool pack, unpack and crc over host files: a round trip, a file split into
# pieces as the backup program splits it, and damaged or misordered pieces.
# Usage: qxtool_test.sh QXTOOL
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
hex() { od -An -tx1 "$@" | tr -d ' \n'; }

# Expects exit status 1, a message matching $1 and no file $2 unless $3 = kept.
expect_failure() {
  local pattern=$1 out=$2 keep=${3:-}
  shift 3 || shift $#
  if "${cmd[@]}" 2>err.txt >/dev/null; then fail "${cmd[*]} succeeded"; fi
  grep -q -- "$pattern" err.txt || fail "${cmd[*]}: message '$(cat err.txt)' lacks '$pattern'"
  if [ "$keep" = kept ]; then [ -f "$out" ] || fail "${cmd[*]}: $out removed"
  else [ ! -e "$out" ] || fail "${cmd[*]}: $out left behind"; fi
  rm -f "$out"
}

seq 1 30000 | awk '{ print "line " $1 " of the backup set, drive " ($1 % 7) " file " ($1 * 31 % 101) }' > report.text
"$tool" pack report.text 'R.{01' >/dev/null
"$tool" unpack 'R.{01' back.txt >/dev/null
cmp report.text back.txt

# The header: signature, NAME.EXT, and the final CRC, which qxtool crc gives too.
[ "$(hex -N7 'R.{01')" = 020305070b0d00 ] || fail signature
[ "$(head -c 19 'R.{01' | tail -c 12 | tr -d '\0')" = REPORT.TEX ] || fail "stored name"
b=$(hex -j20 -N4 'R.{01')
stored=$(echo "${b:6:2}${b:4:2}${b:2:2}${b:0:2}" | tr a-f A-F)
[ "$("$tool" crc report.text | cut -d' ' -f1)" = "$stored" ] || fail "crc differs from the header"

# Pieces as on three disks: each starts with the header as it stood when the
# piece was opened (CRC FFFFFFFFh); only the last carries the final CRC. The
# last piece of the second split holds one byte, which the expander never
# needs (filler bits): its header must still be the one compared.
tail -c +25 'R.{01' > stream
len=$(stat -c %s stream)
{ head -c 20 'R.{01'; printf '\377\377\377\377'; } > head.open
head -c 24 'R.{01' > head.final
for cut in "1000 $((len / 2))" "$((len / 3)) $((len - 1))"; do
  set -- $cut
  { cat head.open; head -c "$1" stream; } > p1
  { cat head.open; head -c "$2" stream | tail -c +"$(($1 + 1))"; } > p2
  { cat head.final; tail -c +"$(($2 + 1))" stream; } > p3
  "$tool" unpack p1 p2 p3 joined.txt >/dev/null
  cmp report.text joined.txt
  rm joined.txt
done

! "$tool" unpack p2 p1 p3 out.txt 2>/dev/null >/dev/null || fail "pieces out of order accepted"
rm -f out.txt
cmd=("$tool" unpack p1 p2 out.txt); expect_failure "CRC mismatch" out.txt kept
head -c 1000 'R.{01' > cut
cmd=("$tool" unpack cut out.txt); expect_failure "ends before the end code" out.txt
head -c 10 'R.{01' > short
cmd=("$tool" unpack short out.txt); expect_failure "header cut short" out.txt
cmd=("$tool" unpack p1 short out.txt); expect_failure "header cut short" out.txt
cmd=("$tool" unpack report.text out.txt); expect_failure "wrong signature" out.txt
cmd=("$tool" unpack p1 missing out.txt); expect_failure "cannot open missing" out.txt
# A damaged CRC field: the file is still written in full and kept.
{ head -c 20 'R.{01'; printf 'XXXX'; tail -c +25 'R.{01'; } > badcrc
cmd=("$tool" unpack badcrc out.txt); expect_failure "CRC mismatch" out.txt kept

LC_ALL=C awk 'BEGIN { srand(7); for (i = 0; i < 60000; i++) printf "%c", int(rand() * 256) }' > noise.bin
cmd=("$tool" pack noise.bin 'N.{01'); expect_failure "does not pay" 'N.{01'
: > empty
cmd=("$tool" pack empty 'E.{01'); expect_failure "is empty" 'E.{01'
cmd=("$tool" pack missing 'M.{01'); expect_failure "cannot open" 'M.{01'

# "Does not pay" has a status of its own (3), not that of a failure.
set +e; "$tool" pack noise.bin 'N.{01' >/dev/null 2>&1; st=$?; set -e
[ "$st" = 3 ] || fail "pack of noise: status $st, not 3"
"$tool" --help | grep -q '^3 (pack only) compression does not pay' || fail "--help lacks status 3"
# --always completes the stream all the same, and it expands back.
"$tool" pack --always noise.bin 'N.{01' >/dev/null
"$tool" unpack 'N.{01' noise.back >/dev/null
cmp noise.bin noise.back
rm 'N.{01' noise.back

# An output that is one of the inputs (the same name, or a hard link to it)
# is refused and the input stays whole.
cp report.text keep.txt; cp 'R.{01' keep.piece
ln report.text report.link
for c in "pack report.text report.text" "pack report.text report.link" "unpack R.{01 R.{01" \
         "unpack p1 p2 p3 p2"; do
  set +e; $tool $c >/dev/null 2>err.txt; st=$?; set -e
  [ "$st" = 1 ] || fail "$c: status $st"
  grep -q "nothing written" err.txt || fail "$c: message '$(cat err.txt)'"
done
cmp report.text keep.txt || fail "pack F F changed the input"
cmp 'R.{01' keep.piece || fail "unpack P P changed the piece"
[ -s p2 ] || fail "unpack onto a piece removed it"

# A failure onto an existing OUT leaves it as it was: a cut piece, noise that
# does not pay, a CRC that does not match; and no temporary file stays behind.
for c in "unpack cut" "pack noise.bin" "unpack badcrc" "unpack p1 missing"; do
  cp keep.txt old.out
  ! $tool $c old.out >/dev/null 2>&1 || fail "$c succeeded"
  cmp keep.txt old.out || fail "$c: the existing output was changed"
done
[ -z "$(ls -A | grep '^\.')" ] || fail "temporary files left: $(ls -A | grep '^\.')"
# On success the output replaces the old file, with an ordinary file's mode.
"$tool" unpack 'R.{01' old.out >/dev/null
cmp report.text old.out
[ "$(stat -c %a old.out)" = "$(umask -S >/dev/null; touch probe; stat -c %a probe)" ] || fail "mode of the output"

# An output that is a special file is written where it is, never renamed over
# (as root, /dev/null would become a regular file): here a FIFO.
mkfifo out.fifo
timeout 20 cat out.fifo > from.fifo &
reader=$!
"$tool" unpack 'R.{01' out.fifo >/dev/null || fail "unpack into a FIFO"
wait $reader || fail "nothing was written into the FIFO"
[ -p out.fifo ] || fail "the FIFO was replaced by a file"
cmp report.text from.fifo || fail "unpack into a FIFO: other bytes"
echo "qxtool formats: all checks passed"
