#!/usr/bin/env bash
# qxtool on the TeleDisk fixtures of tests/data/td0 (plain and advanced
# compression): each lists the one-disk set and gives its three files back
# byte for byte. The disk stored again by make_td0.py with one sector of a
# stored file flagged as a CRC error and one of the compressed file without
# data: `extract --partial` names those two, keeps the stored file's readable
# part and brings the third file back whole.
# Usage: td0_fixture_test.sh PATH-TO-QXTOOL PATH-TO-QXPC
set -euo pipefail
qxtool=$1
qxpc=$2
data=$(cd "$(dirname "$0")/../data" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1
cd "$work"

for f in SET.TD0 SETADV.TD0; do
  out=$("$qxtool" list "$data/td0/$f") || fail "list $f: $out"
  grep -q '1 disk' <<<"$out" && grep -q '3 files listed, 3 whole' <<<"$out" || fail "list $f: $out"
  "$qxtool" extract "$data/td0/$f" --to "x-$f" >/dev/null || fail "extract $f"
  (cd "x-$f" && sha256sum -c --quiet "$data/td0/SHA256SUMS") || fail "files from $f"
done

# The sectors of a file: its first cluster (360K: data from sector 12, two sectors a cluster).
"$qxpc" image convert "$data/td0/SET.TD0" disk.img >/dev/null || fail "convert SET.TD0"
chs_of() {
  local first lba
  first=$(mshowfat -i disk.img "::/C/SRC/$1" | sed 's/.*<\([0-9]*\).*/\1/')
  lba=$((12 + (first - 2) * 2 + $2))
  echo "$((lba / 18)):$(((lba / 9) % 2)):$((lba % 9 + 1))"
}
python3 "$data/make_td0.py" disk.img damaged.TD0 --advanced \
  --crc "$(chs_of DATA.BIN 2)" --nodata "$(chs_of 'NOTES.{*' 1)" || fail "make_td0"
out=$("$qxtool" extract damaged.TD0 --partial --to part) && fail "extract of a damaged disk succeeded: $out"
grep -q 'NOT WHOLE C:\\SRC\\DATA.BIN' <<<"$out" && grep -q 'NOT WHOLE C:\\SRC\\NOTES.TXT' <<<"$out" \
  || fail "the damaged files named: $out"
grep -q 'whole  C:\\SRC\\SMALL.TXT' <<<"$out" || fail "SMALL.TXT whole: $out"
(cd part && grep SMALL.TXT "$data/td0/SHA256SUMS" | sha256sum -c --quiet) || fail "SMALL.TXT differs"
# The stored file's readable part: all of it but its third sector.
cmp -n 1024 part/C/SRC/DATA.BIN.partial x-SET.TD0/C/SRC/DATA.BIN || fail "DATA.BIN's part before the damage"
cmp -i 1536 part/C/SRC/DATA.BIN.partial x-SET.TD0/C/SRC/DATA.BIN || fail "DATA.BIN's part after the damage"
echo "TeleDisk fixtures: all checks passed"
