#!/usr/bin/env bash
# Program tests of qxpc on fixed disks: dir, copy (both ways, keeping dates and
# attributes), attrib, mkdir, del, type, free, and bad machine descriptions.
# Usage: qxpc_test.sh PATH-TO-QXPC
set -euo pipefail
qxpc=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir c host
printf 'hello\n' > c/readme.txt
touch -d '1992-12-20 15:04:07' c/readme.txt
mkdir c/docs
printf 'x' > c/docs/a.dat
printf 'long one' > 'c/Long Name.txt'
q() { "$qxpc" --drive "C=$work/c" "$@"; }

# dir lists as DOS does.
out=$(q dir 'C:\')
grep -q '^ Volume in drive C has no label$' <<<"$out" || fail "volume line: $out"
grep -q '^ Directory of C:\\$' <<<"$out" || fail "directory line: $out"
grep -Eq '^README   TXT +6 12-20-92   3:04p$' <<<"$out" || fail "file line: $out"
grep -Eq '^DOCS +<DIR> ' <<<"$out" || fail "dir line: $out"
grep -Eq '^LONGNA~1 TXT +8 ' <<<"$out" || fail "alias line: $out"
grep -Eq '^ +3 file\(s\) +14 bytes$' <<<"$out" || fail "count line: $out"
grep -Eq ' bytes free$' <<<"$out" || fail "free line: $out"
[ "$(q type 'C:\LONGNA~1.TXT')" = 'long one' ] || fail "type through an alias"
out=$(q dir 'C:\DOCS')
grep -q '^ Directory of C:\\DOCS$' <<<"$out" || fail "subdirectory: $out"
grep -Eq '^\. +<DIR>' <<<"$out" || fail "dot entry: $out"

# attrib shows and changes attributes (where the host keeps xattrs).
if setfattr -n user.probe -v 1 c/readme.txt 2>/dev/null || python3 -c "import os; os.setxattr('c/readme.txt','user.probe',b'1')" 2>/dev/null; then
  q attrib +H +R 'C:\README.TXT'
  out=$(q attrib 'C:\README.TXT')
  [ "$out" = 'A   HR     C:\README.TXT' ] || fail "attrib: '$out'"
  out=$(q dir 'C:\')
  grep -q README <<<"$out" && fail "a hidden file is listed by dir"
  [ "$(stat -c %A c/readme.txt | cut -c3)" = w ] && fail "read-only did not reach the host"
  # copy to the host and back keeps the date and the attributes.
  q copy 'C:\README.TXT' host/ >/dev/null
  [ "$(cat host/README.TXT)" = hello ] || fail "copy to host"
  [ "$(date -r host/README.TXT '+%Y-%m-%d %H:%M:%S')" = '1992-12-20 15:04:06' ] || fail "host date: $(date -r host/README.TXT)"
  q copy host/README.TXT 'C:\DOCS' >/dev/null
  out=$(q attrib 'C:\DOCS\README.TXT')
  [ "$out" = 'A   HR     C:\DOCS\README.TXT' ] || fail "attrib after copy: '$out'"
  q attrib -H -R 'C:\README.TXT'
fi

# A host file copied onto the DOS path over that same file keeps its bytes.
printf 'same file\n' > c/same.txt
q copy c/same.txt 'C:\SAME.TXT' >/dev/null || fail "copy of a file onto itself"
[ "$(cat c/same.txt)" = 'same file' ] || fail "copy of a file onto itself left '$(cat c/same.txt)'"
rm c/same.txt

# copy -r both ways; DOS to DOS; date kept.
mkdir -p tree/sub
printf 'one' > tree/one.txt
printf 'two' > tree/sub/two.txt
touch -d '2001-03-03 10:20:30' tree/sub/two.txt
printf 'skip' > tree/'bad name.txt'
q copy -r tree 'C:\TREE' >/dev/null 2>err.txt || true
grep -q 'not a DOS name' err.txt || fail "bad host name not reported"
[ "$(q type 'C:\TREE\SUB\TWO.TXT')" = two ] || fail "copy -r into DOS"
out=$(q dir 'C:\TREE\SUB')
grep -Eq '^TWO +TXT +3 03-03-01  10:20a$' <<<"$out" || fail "date after copy -r: $out"
q copy 'C:\TREE\SUB\TWO.TXT' 'C:\COPY.TXT' >/dev/null
[ "$(cat c/COPY.TXT)" = two ] || fail "DOS to DOS"
[ "$(date -r c/COPY.TXT '+%Y-%m-%d %H:%M')" = '2001-03-03 10:20' ] || fail "DOS to DOS date"
q copy -r 'C:\TREE' back >/dev/null
[ "$(cat back/SUB/TWO.TXT)" = two ] || fail "copy -r to host"
q copy 'C:\TREE\*.TXT' host >/dev/null
[ -f host/ONE.TXT ] || fail "wildcard copy"

# mkdir, del, free, errors.
q mkdir 'C:\NEW'
[ -d c/NEW ] || fail mkdir
q del 'C:\COPY.TXT'
[ -e c/COPY.TXT ] && fail del
out=$(q free C:)
grep -q 'bytes free' <<<"$out" || fail "free: $out"
out=$("$qxpc" --drive "C=$work/c:20M" free C:)
grep -q 'of 20971520 bytes' <<<"$out" || fail "capacity: $out"
set +e
q type 'C:\..\ETC\PASSWD' 2>err.txt; rc=$?
set -e
[ $rc = 1 ] || fail "escape attempt status $rc"
grep -q 'Path not found' err.txt || fail "escape attempt: $(cat err.txt)"
q type 'C:\A<B' 2>err.txt && fail "invalid name accepted"
grep -q 'Path not found' err.txt || fail "invalid name: $(cat err.txt)"

# Code page letters: host names in UTF-8, DOS names in code page 437, DOS
# paths typed and shown in UTF-8, both ways of copy.
mkdir cp437 cphost
printf 'umlaut' > 'cp437/Müller.txt'
printf 'euro' > 'cp437/€uro.txt'
out=$("$qxpc" --drive "C=$work/cp437" dir 'C:\')
grep -Eq '^MÜLLER   TXT +6 ' <<<"$out" || fail "code page name listed: $out"
grep -Eq '^_URO~1   TXT +4 ' <<<"$out" || fail "alias of a name outside the code page: $out"
[ "$("$qxpc" --drive "C=$work/cp437" type 'C:\müller.txt')" = umlaut ] || fail "type by a code page name"
"$qxpc" --drive "C=$work/cp437" copy 'C:\*.TXT' cphost >/dev/null
[ "$(cat 'cphost/MÜLLER.TXT')" = umlaut ] || fail "DOS to host: $(ls cphost)"
printf 'café' > cphost/café.txt
"$qxpc" --drive "C=$work/cp437" copy cphost/café.txt 'C:\' >/dev/null
[ "$(cat 'cp437/CAFÉ.TXT')" = café ] || fail "host to DOS: $(ls cp437)"

# A bad machine description: one line, status 2.
printf 'dos = "5.0"\n[drive.C]\nkind = "fixed"\nroot = "missing"\n' > bad.toml
set +e
QXPC=$work/bad.toml "$qxpc" dir 'C:\' >out.txt 2>err.txt; rc=$?
set -e
[ $rc = 2 ] || fail "bad description status $rc"
[ "$(wc -l <err.txt)" = 1 ] || fail "bad description message: $(cat err.txt)"
grep -q "^$work/bad.toml:4: drive C: no directory" err.txt || fail "bad description: $(cat err.txt)"
[ -s out.txt ] && fail "output despite a bad description"
set +e
"$qxpc" --drive C=/nonexistent dir 'C:\' 2>err.txt; rc=$?
set -e
[ $rc = 2 ] || fail "bad --drive status $rc"
echo "qxpc tests passed"
