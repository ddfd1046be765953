#!/usr/bin/env bash
# Whole runs of flopsave, headless from key scripts, into the hard-disk
# directory D:\BACK\: the tree stored file by file (names, dates, attributes,
# compressed files with their CRC), the set header, the log, exit codes, a
# target that fills, and paths too long for their buffers.
# Usage: flopsave_test.sh FLOPSAVE QXPC QXTOOL DATA_DIR FLOPLOAD
set -euo pipefail
flopsave=$1 qxpc=$2 qxtool=$3 data=$4 flopload=$5
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -n "${KEEP:-}" ] && cp -r "$m" "$KEEP"; exit 1; }
m=$work/m

# A fresh machine: C: holds the sources and the language and help files, the
# target drive (D: fixed unless told otherwise) is empty. $1: TOML lines for the
# target drive's table; $2: its letter.
new_machine() {
  local extra=${1:-} tl=${2:-D}
  rm -rf "$m"
  mkdir -p "$m/c/SRC" "$m/t" "$m/floppies"
  cp "$data/flopsave.LNG" "$data/flopsave.hlp" "$m/c/"
  : >"$m/run.keys"
  cat >"$m/m.toml" <<EOF
dos = "5.0"
clock = "1992-12-20T03:12:45"
current = 'C:\\'
[drive.A]
kind = "1.44M"
disks = "floppies"
[drive.C]
kind = "fixed"
root = "c"
[drive.$tl]
root = "t"
${extra:-kind = \"fixed\"}
[console]
mode = "headless"
keys = "run.keys"
transcript = "run.screens"
EOF
}
q() { (cd "$m" && QXPC=m.toml "$qxpc" "$@"); }
# run KEYS ARGS...: the program on the machine; its exit status in $status.
run() {
  printf '%s\n' "$1" >"$m/run.keys"
  shift
  set +e
  (cd "$m" && QXPC=m.toml "$flopsave" "$@" >out.txt 2>err.txt)
  status=$?
  set -e
}
# The text of language slot N.
slot() { sed -n "$(($1 + 38))p" "$data/flopsave.LNG" | cut -d'|' -f1; }
log() { tr -d '\r' <"$m/c/FLOPSAVE.MSG"; }
has_log() { grep -qxF -- "$1" <<<"$(log)" || fail "log line '$1' missing: $(log)"; }
crlf_log() { [ "$(grep -c $'\r$' "$m/c/FLOPSAVE.MSG")" = "$(wc -l <"$m/c/FLOPSAVE.MSG")" ] || fail "log lines end in CR LF"; }
header() { "$qxtool" header "$m/t/BACK/BACKUPKZ.{@}"; }
has_header() { grep -Eq -- "$1" <<<"$(header)" || fail "header '$1': $(header)"; }
# restore_back KEYS: flopload restores D:\BACK\ into a fresh C: (r/); its exit
# status in $status.
restore_back() {
  rm -rf "$m/r"
  mkdir -p "$m/r"
  cp "$data/flopsave.LNG" "$data/flopload.hlp" "$m/r/"
  sed -e 's/^root = "c"$/root = "r"/' -e 's/^keys = .*/keys = "load.keys"/' \
    -e 's/^transcript = .*/transcript = "load.screens"/' "$m/m.toml" >"$m/r.toml"
  printf '%s\n' "$1" >"$m/load.keys"
  set +e
  (cd "$m" && QXPC=r.toml "$flopload" 'D:\BACK\' /NON >load.out 2>&1)
  status=$?
  set -e
}
# From the options screen: F3 twice (A: to C: to the target), F9 with BACK,
# C creates it, Enter confirms it; then C continues to the path entry.
to_back='<F3><F3><F9>BACK<Enter>C<Enter>'

# --help on the host, of both programs: how to pick a machine and where the
# documents are, in the sources and installed; no machine is started (nothing
# is written in the current directory).
for prog in "$flopsave" "$flopload"; do
  (cd "$work" && "$prog" --help >help.txt) || fail "$prog --help: exit status"
  for want in QXPC qxpc.toml machine.md docs/ share/doc/qx; do
    grep -qF "$want" "$work/help.txt" || fail "$prog --help names no $want: $(cat "$work/help.txt")"
  done
  [ "$(ls "$work")" = help.txt ] || fail "$prog --help wrote $(ls "$work")"
  rm "$work/help.txt"
done

# --- A tree stored unchanged -------------------------------------------------
new_machine
printf 'hello\r\n' >"$m/c/SRC/A.TXT"
touch -d '1992-06-01 10:00:00' "$m/c/SRC/A.TXT"
printf 'read only' >"$m/c/SRC/RO.TXT"
# Hidden and system live in the host's extended attributes; a file system
# without them cannot hold those files (said, and those checks left out).
xattrs=1
python3 -c "import os,sys; os.setxattr(sys.argv[1], 'user.probe', b'1')" "$m/c/SRC/A.TXT" 2>/dev/null || xattrs=0
[ $xattrs = 1 ] || echo "NOTE: no extended attributes under $work: hidden and system files not tested"
if [ $xattrs = 1 ]; then
  printf 'hidden' >"$m/c/SRC/HID.TXT"
  printf 'system' >"$m/c/SRC/SYS.TXT"
  q attrib +H 'C:\SRC\HID.TXT' && q attrib +S 'C:\SRC\SYS.TXT'
fi
: >"$m/c/SRC/EMPTY.DAT"
mkdir "$m/c/SRC/SUB" && printf 'below' >"$m/c/SRC/SUB/X.TXT"
q attrib +R 'C:\SRC\RO.TXT'
before=$(q attrib 'C:\SRC\*.*')
run "$to_back C<Enter><Enter>" 'C:\SRC\*.*' x
[ "$status" = 0 ] || fail "plain run: exit $status, $(cat "$m/err.txt")"
stored=(A.TXT RO.TXT EMPTY.DAT)
[ $xattrs = 1 ] && stored+=(HID.TXT)
for f in "${stored[@]}"; do
  cmp -s "$m/c/SRC/$f" "$m/t/BACK/C/SRC/$f" || fail "plain: $f not stored as it is"
  has_log "Stored        C:\\SRC\\$f to D:\\BACK\\C\\SRC\\$f"
done
[ -e "$m/t/BACK/C/SRC/SYS.TXT" ] && fail "a system file is selected"
[ -e "$m/t/BACK/C/SRC/SUB" ] && fail "a subdirectory is entered"
[ "$(stat -c %Y "$m/t/BACK/C/SRC/A.TXT")" = "$(stat -c %Y "$m/c/SRC/A.TXT")" ] || fail "date and time not kept"
if [ $xattrs = 1 ]; then
  [ "$(q attrib 'D:\BACK\C\SRC\HID.TXT' | cut -c1-8)" = 'A   H   ' ] || fail "hidden: $(q attrib 'D:\BACK\C\SRC\HID.TXT')"
fi
[ "$(q attrib 'D:\BACK\C\SRC\RO.TXT' | cut -c6)" = 'R' ] || fail "read-only: $(q attrib 'D:\BACK\C\SRC\RO.TXT')"
[ "$(q attrib 'C:\SRC\*.*')" = "$before" ] || fail "the sources' attributes changed"
has_header '^diskNum +1$'
has_header '^numDisks +0$'
has_header '^status +8 '
has_header "^filesTotal +${#stored[@]}\$"
has_header "^bytesTotal +$(( xattrs == 1 ? 22 : 16 ))\$"
has_header '^path +"C:\\SRC\\"$'
has_header '^source_drives +"C"$'
[ "$(log | sed -n 1p)" = '20 Dec 03:12:45 1992' ] || fail "first log line: $(log | sed -n 1p)"
[ "$(log | sed -n '$p')" = 'Backup completed without errors.' ] || fail "last log line: $(log | sed -n '$p')"
crlf_log

# Esc typed ahead between files, answered N, goes on; answered Y, ends with 205.
for answer in N Y; do
  new_machine
  printf 'one' >"$m/c/SRC/ONE.TXT"
  printf 'two' >"$m/c/SRC/TWO.TXT"
  run "$to_back C<Enter><!Esc>$answer<Enter>" 'C:\SRC\*.*' x
  if [ $answer = N ]; then
    [ "$status" = 0 ] || fail "Esc N: exit $status"
    [ -e "$m/t/BACK/C/SRC/ONE.TXT" ] && [ -e "$m/t/BACK/C/SRC/TWO.TXT" ] || fail "Esc N: files missing"
  else
    [ "$status" = 205 ] || fail "Esc Y: exit $status"
    has_log 'The run was aborted by the user.'
    [ -n "$(ls "$m/t/BACK/C/SRC")" ] && fail "Esc Y: a file was left: $(ls "$m/t/BACK/C/SRC")"
    # The header written before the first file stays as it was: not a whole
    # set, which flopload restores as far as it goes and calls not complete.
    has_header '^status +0 '
    restore_back 'C<Enter>'
    [ "$status" = 158 ] || fail "Esc Y: restore of the set left: exit $status"
    grep -aqF "$(slot 71)" "$m/load.screens" || fail "Esc Y: restore: no bad-end box"
  fi
done

# --- Compressed --------------------------------------------------------------
new_machine
for i in $(seq 3000); do echo "line $i of the first text file"; done >"$m/c/SRC/A.TXT"
for i in $(seq 3000); do echo "another $i in the backup copy"; done >"$m/c/SRC/A.BAK"
head -c 50000 /dev/urandom >"$m/c/SRC/R.BIN"
printf 'small' >"$m/c/SRC/S.TXT"
touch -d '1991-02-03 04:05:06' "$m/c/SRC/A.TXT" "$m/c/SRC/A.BAK"
run "<F7>$to_back C<Enter><Enter>" 'C:\SRC\*.*' x
[ "$status" = 0 ] || fail "compressed run: exit $status"
for piece in "$m"/t/BACK/C/SRC/A.{01 "$m"/t/BACK/C/SRC/A.{02; do
  [ -e "$piece" ] || fail "compressed: $piece missing: $(ls "$m/t/BACK/C/SRC")"
  name=$(dd if="$piece" bs=1 skip=7 count=13 status=none | tr -d '\0')
  "$qxtool" unpack "$piece" "$work/out" >/dev/null || fail "unpack $piece"
  cmp -s "$work/out" "$m/c/SRC/$name" || fail "compressed: $piece does not give $name back"
  [ "$(od -An -tx1 -N7 "$piece" | tr -d ' ')" = 020305070b0d00 ] || fail "signature of $piece"
  [ "$(stat -c %Y "$piece")" = "$(stat -c %Y "$m/c/SRC/$name")" ] || fail "date of $piece"
  has_log "Compressed    C:\\SRC\\$name to D:\\BACK\\C\\SRC\\$(basename "$piece")"
done
[ -e "$m/t/BACK/C/SRC/A.TXT" ] && fail "a compressed file is also stored unchanged"
# Random bytes do not compress: tried, then stored unchanged under their own
# name, and logged once, as stored.
cmp -s "$m/c/SRC/R.BIN" "$m/t/BACK/C/SRC/R.BIN" || fail "R.BIN not stored unchanged"
[ -e "$m/t/BACK/C/SRC/R.{01" ] && fail "the failed compressed copy is left"
[ "$(log | grep -F 'R.BIN')" = 'Stored        C:\SRC\R.BIN to D:\BACK\C\SRC\R.BIN' ] || fail "R.BIN's log lines: $(log)"
# A file of one cluster or less is stored unchanged without a try.
cmp -s "$m/c/SRC/S.TXT" "$m/t/BACK/C/SRC/S.TXT" || fail "S.TXT"
grep -q 'S\.{' <<<"$(log)" && fail "a small file was compressed"
has_header '^status +8 '
has_header '^filesTotal +4$'

# --- A target that fills -----------------------------------------------------
# BIG.DAT does not fit. The set header was written before the first file, so
# the full target still holds it: the run ends as full (244), the header does
# not mark the set complete (no last-disk bit), the piece cut short is removed
# and logged, and flopload restores the file stored whole and says that the
# set is short of a file (158). Stored unchanged, and compressed (WORDS.TXT).
for big in BIG.DAT WORDS.TXT; do
  new_machine 'kind = "fixed"
capacity = "64K"'
  printf 'first' >"$m/c/SRC/A.TXT"
  if [ $big = BIG.DAT ]; then
    head -c 200000 /dev/urandom >"$m/c/SRC/BIG.DAT"
    keys="$to_back C<Enter><Enter>"
  else
    python3 -c "
import random
r = random.Random(7)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(3, 9))) for _ in range(20000)]
print(' '.join(r.choice(words) for _ in range(60000)), end='')" >"$m/c/SRC/WORDS.TXT"
    keys="<F7>$to_back C<Enter><Enter>"
  fi
  run "$keys" 'C:\SRC\*.*' x
  [ "$status" = 244 ] || fail "full target, $big: exit $status"
  [ "$(log | sed -n '$p')" = "$(slot 59) $(slot 60)" ] || fail "full target, $big: last log line $(log | sed -n '$p')"
  has_log "Skipped after an error: C:\\SRC\\$big (The target disk is full)"
  [ -n "$(ls "$m/t/BACK/C/SRC" | grep -v '^A.TXT$')" ] && fail "full target, $big: the piece cut short is left: $(ls "$m/t/BACK/C/SRC")"
  cmp -s "$m/c/SRC/A.TXT" "$m/t/BACK/C/SRC/A.TXT" || fail "full target, $big: the file before the full one"
  [ "$(stat -c %s "$m/t/BACK/BACKUPKZ.{@}")" = 397 ] || fail "full target, $big: no whole set header"
  has_header '^status +0 '
  restore_back 'C<Enter>'
  [ "$status" = 158 ] || fail "full target, $big: restore exit $status: $(tr -d '\r' <"$m/r/FLOPLOAD.MSG" 2>/dev/null)"
  grep -qxF "Only 1 of the set's 2 files were found." <<<"$(tr -d '\r' <"$m/r/FLOPLOAD.MSG")" ||
    fail "full target, $big: the restore does not say the set is short: $(tr -d '\r' <"$m/r/FLOPLOAD.MSG")"
  cmp -s "$m/c/SRC/A.TXT" "$m/r/SRC/A.TXT" || fail "full target, $big: A.TXT not restored"
  [ -e "$m/r/SRC/$big" ] && fail "full target, $big: the file cut short was restored"
done

# A target already full: the set directory cannot be made. The run says so
# and why, in the box and the log, and ends as full (244): from a script, and
# from F9 (where A then ends the run).
new_machine 'kind = "fixed"
capacity = "64K"'
head -c 70000 /dev/urandom >"$m/t/FILL.DAT"
printf 'x' >"$m/c/SRC/A.TXT"
printf '/BD:\\BACK\\\r\n/NON\r\n/IC:\\SRC\\*.*\r\n' >"$m/c/RUN.SCR"
run '' 'C:\RUN.SCR' S
[ "$status" = 244 ] || fail "already full, script: exit $status $(log)"
has_log 'Cannot create D:\BACK\:'
[ "$(log | sed -n '$p')" = "$(slot 59) $(slot 60)" ] || fail "already full, script: last log line $(log | sed -n '$p')"
sed -n '/^--- end ---$/,$p' "$m/run.screens" | grep -qF 'Cannot create D:\BACK\:' || fail "already full, script: the box does not name the directory"
run '<F3><F3><F9>BACK<Enter>CA<Enter>' 'C:\SRC\*.*' x
[ "$status" = 205 ] || fail "already full, F9: exit $status"
grep -qF 'Cannot create D:\BACK\:' "$m/run.screens" && grep -qF "$(slot 59)" "$m/run.screens" ||
  fail "already full, F9: the box does not say the disk is full"
has_log 'Cannot create D:\BACK\:'
[ -e "$m/t/BACK" ] && fail "already full: a directory was made"
# Room for the set directory and its header but not for C\SRC\ (64K of
# 2048-byte clusters, 30 taken): the copy pass ends as full, naming it.
new_machine 'kind = "fixed"
capacity = "64K"'
head -c $((30 * 2048)) /dev/urandom >"$m/t/FILL.DAT"
printf 'x' >"$m/c/SRC/A.TXT"
run "$to_back C<Enter><Enter>" 'C:\SRC\*.*' x
[ "$status" = 244 ] || fail "full before the include's directory: exit $status $(log)"
has_log 'Cannot create D:\BACK\C\SRC\:'
grep -qF 'Cannot create D:\BACK\C\SRC\:' "$m/run.screens" || fail "full before the include's directory: no box names it"

# A target directory too long to hold the set header (55 characters with its
# drive; DOS takes 66 for the header's path) is refused where it is typed,
# and nothing is made.
new_machine
run '<F3><F3><F9>A2345678\B2345678\C2345678\D2345678\E2345678\ABCDEF<Enter>A<Enter>' 'C:\SRC\*.*' x
[ "$status" = 205 ] || fail "long target: exit $status"
grep -qF "$(slot 47)" "$m/run.screens" || fail "long target: not refused as an invalid path"
[ -z "$(ls "$m/t")" ] || fail "long target: made $(ls "$m/t")"

# A hard-disk target on the source drive (C:, one F3 away) whose tree holds an
# include's directory is refused as an invalid path, with the include known
# (the command line's) before its files are offered for erasing, with the
# include entered after the target was confirmed before anything is written;
# A then ends the run and every source file is kept. A target below or beside
# the source is taken. Columns: keys, include, refused (1) or taken (0).
while IFS='|' read -r keys spec refused; do
  new_machine
  mkdir -p "$m/c/SRC/SUB"
  printf 'a' >"$m/c/SRC/A.TXT"
  printf 'b' >"$m/c/SRC/SUB/B.TXT"
  if [ -n "$spec" ]; then run "$keys" "$spec" x; else run "$keys"; fi
  what="target holding the include ($keys $spec)"
  if [ "$refused" = 1 ]; then
    [ "$status" = 205 ] || fail "$what: exit $status"
    grep -qF "$(slot 47)" "$m/run.screens" || fail "$what: not refused as an invalid path"
    grep -qF "$(slot 254)" "$m/run.screens" && fail "$what: its files were offered for erasing"
    [ -z "$(find "$m/c" -name 'BACKUPKZ.{@}')" ] || fail "$what: a set was written"
  else
    [ "$status" = 0 ] || fail "$what: exit $status $(log)"
  fi
  [ "$(cat "$m/c/SRC/A.TXT" "$m/c/SRC/SUB/B.TXT")" = ab ] || fail "$what: source files lost"
done <<'EOF'
<F3><F9>SRC<Enter>A<Enter>|C:\SRC\*.*|1
<F3><F9>SRC<Enter>A<Enter>|C:\SRC\SUB\*.*|1
<F3><F9>src<Enter>A<Enter>|c:\src\*.*|1
<F3><F9>BAK<Enter>C<Enter>CC:\BAK\*.*<Enter>A<Enter>||1
<F3><F9>SRC\BAK<Enter>C<Enter>C<Enter><Enter>|C:\SRC\*.*|0
<F3><F9>OTHER<Enter>C<Enter>C<Enter><Enter>|C:\SRC\*.*|0
EOF

# Unattended reruns into the same directory: the second night finds the
# first night's set. Neither night waits for a key. Without /EALL no one may
# be asked, so the run ends (158) with the old set kept and the log saying
# why; with /EALL the old files are deleted first, and the log says so.
for erase in EPROMPT EALL; do
  new_machine
  printf 'night' >"$m/c/SRC/A.TXT"
  printf '/BD:\\BACK\\\r\n/%s\r\n/NON\r\n/IC:\\SRC\\*.*\r\n' $erase >"$m/c/RUN.SCR"
  run '' 'C:\RUN.SCR' S
  [ "$status" = 0 ] || fail "first night, /$erase: exit $status $(cat "$m/err.txt")"
  printf 'second night' >"$m/c/SRC/A.TXT"
  run '' 'C:\RUN.SCR' S
  grep -q '^--- wait' "$m/run.screens" && fail "second night, /$erase: a key was waited for"
  if [ $erase = EPROMPT ]; then
    [ "$status" = 158 ] || fail "second night, /$erase: exit $status $(cat "$m/err.txt")"
    has_log 'Holds files, and the script has no /EALL: D:\BACK\'
    [ "$(cat "$m/t/BACK/C/SRC/A.TXT")" = night ] || fail "second night, /$erase: the old set is gone"
  else
    [ "$status" = 0 ] || fail "second night, /$erase: exit $status $(cat "$m/err.txt")"
    has_log 'Old files deleted below D:\BACK\'
    [ "$(cat "$m/t/BACK/C/SRC/A.TXT")" = 'second night' ] || fail "second night, /$erase: not the new set"
  fi
done

# An unattended run that selects nothing (no file as new as its date): no
# one is there to enter other files, so it ends (158) without a wait, the log
# naming the include.
new_machine
printf 'old' >"$m/c/SRC/A.TXT"
touch -d '1992-06-01 10:00:00' "$m/c/SRC/A.TXT"
printf '/BD:\\BACK\\\r\n/D12/01/92\r\n/NON\r\n/IC:\\SRC\\*.*\r\n' >"$m/c/RUN.SCR"
run '' 'C:\RUN.SCR' S
[ "$status" = 158 ] || fail "nothing selected, unattended: exit $status $(cat "$m/err.txt")"
grep -q '^--- wait' "$m/run.screens" && fail "nothing selected, unattended: a key was waited for"
has_log 'Nothing selected by C:\SRC\*.*'

# A file that leaves the target exactly full is kept; the set ends after it, not
# marked complete.
# 64K of 2048-byte clusters: BACK, C, SRC and the set header take four, A.TXT
# the other 28; B.TXT (a second include) finds no room.
new_machine 'kind = "fixed"
capacity = "64K"'
head -c $((28 * 2048)) /dev/urandom >"$m/c/SRC/A.TXT"
printf 'second' >"$m/c/SRC/B.TXT"
printf '/BD:\\BACK\\\r\n/FALL\r\n/EALL\r\n/COFF\r\n/NON\r\n/IC:\\SRC\\A.TXT\r\n/IC:\\SRC\\B.TXT\r\n' >"$m/c/RUN.SCR"
run '<Enter><Enter>' 'C:\RUN.SCR' S
[ "$status" = 244 ] || fail "exactly full: exit $status $(log)"
cmp -s "$m/c/SRC/A.TXT" "$m/t/BACK/C/SRC/A.TXT" || fail "exactly full: the file that filled the target is not kept: $(log)"
[ -e "$m/t/BACK/C/SRC/B.TXT" ] && fail "exactly full: B.TXT stored"
has_header '^status +0 '

# A target that keeps answering short while it reports room (here the host's
# file-size limit, which the machine gives back as a short write): the write
# is not retried for ever; the run ends with the internal-error box (208), the
# piece is removed.
new_machine
head -c 200000 /dev/urandom >"$m/c/SRC/BIG.DAT"
printf '%s\n' "$to_back C<Enter><Enter>" >"$m/run.keys"
set +e
(cd "$m" && trap '' XFSZ && ulimit -f 96 && QXPC=m.toml exec "$flopsave" 'C:\SRC\*.*' x >out.txt 2>err.txt)
status=$?
set -e
[ "$status" = 208 ] || fail "short writes with room left: exit $status $(cat "$m/err.txt")"
[ "$(log | sed -n '$p')" = "$(slot 34) " ] || fail "short writes with room left: last log line $(log | sed -n '$p')"
[ -e "$m/t/BACK/C/SRC/BIG.DAT" ] && fail "short writes with room left: the piece is left"

# --- Exit codes on the options screen, the language file ---------------------
new_machine
run '<Esc>N<Esc>Y' 'C:\SRC\*.*' x
[ "$status" = 201 ] || fail "Esc Y on the options screen: exit $status"
[ "$(log)" = $'20 Dec 03:12:45 1992\nThe run was ended from the options screen.' ] || fail "Esc log: $(log)"
grep -qF "ignored" "$m/err.txt" && fail "two arguments: stderr calls them ignored: $(cat "$m/err.txt")"
# The log holds the run's outcome while the end box waits: a run cut there
# (the terminal closed, Ctrl-C, here the key script used up) leaves it said.
new_machine
printf 'x' >"$m/c/SRC/A.TXT"
run "$to_back C<Enter>" 'C:\SRC\*.*' x
[ "$(log | sed -n '$p')" = "$(slot 246)" ] || fail "cut at the end box: last log line $(log | sed -n '$p')"
# One argument is ignored: the run backs up *.* of the current directory (C:\).
new_machine
run "$to_back C<Enter><Enter>" 'C:\SRC\*.*'
[ "$status" = 0 ] || fail "one argument: exit $status"
cmp -s "$data/flopsave.LNG" "$m/t/BACK/C/FLOPSAVE.LNG" || fail "one argument: *.* of C:\\ not stored"
grep -qF "flopsave: 1 argument given, and ignored" "$m/err.txt" || fail "one argument: stderr does not say it is ignored: $(cat "$m/err.txt")"
# A script that cannot be opened: the box, and C goes on interactively with
# the name as the path specification.
new_machine
run 'CC<Esc><Esc>Y' 'C:\RUN.SCR' s
[ "$status" = 201 ] || fail "missing script: exit $status"
grep -qF "$(slot 238)" "$m/run.screens" || fail "missing script: no box"
grep -qF 'C:\RUN.SCR' "$m/run.screens" || fail "missing script: the name is not offered"
# Without the language file: the fixed text, a key, the loader's code, no log.
new_machine
rm "$m/c/flopsave.LNG"
run '<Enter>' 'C:\SRC\*.*' x
[ "$status" = 2 ] || fail "no language file: exit $status"
grep -q 'Error Opening FLOPSAVE.LNG  - File Must Reside On System' "$m/run.screens" || fail "no language file: text"
[ -e "$m/c/FLOPSAVE.MSG" ] && fail "no language file: a log was made"
# The same from a script without prompting: no key is waited for (the key
# script is empty), the text stays shown, the loader's code.
new_machine
rm "$m/c/flopsave.LNG"
printf '/BD:\\BACK\\\r\n/NON\r\n/IC:\\SRC\\*.*\r\n' >"$m/c/RUN.SCR"
run '' 'C:\RUN.SCR' S
[ "$status" = 2 ] || fail "no language file, /NON script: exit $status $(cat "$m/err.txt")"
grep -q 'Error Opening FLOPSAVE.LNG  - File Must Reside On System' "$m/run.screens" || fail "no language file, /NON script: text"
grep -q 'Press Any Key' "$m/run.screens" && fail "no language file, /NON script: asks for a key no one presses"

# --- Paths longer than their buffers -----------------------------------------
# An 81-character directory from the command line has no room for *.*: refused.
new_machine
long='C:\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDE\'
[ ${#long} = 81 ] || fail "fixture: ${#long}"
run "C<Enter><Esc><Esc>Y" "$long" x
[ "$status" = 201 ] || fail "81 characters: exit $status"
grep -qF "$(slot 47)" "$m/run.screens" || fail "81 characters: no refusal"
# Wildcards in the directory part: the path is refused, Abort ends the run.
new_machine
run "$to_back C<Enter>A<Enter>" 'C:\S*\*.*' x
[ "$status" = 205 ] || fail "wildcard directory: exit $status"
grep -qF "$(slot 47)" "$m/run.screens" || fail "wildcard directory: no refusal"
# A target directory and a source directory that together pass what a DOS
# path holds cannot be made: the include's files count as bad and are logged
# with DOS's cause, and the run ends with the code for files left out.
new_machine
deep='S1234567\S2234567\S3234567\S4234567\S5234567\S6234567'
mkdir -p "$m/c/$(tr '\\' / <<<"$deep")"
printf 'x' >"$m/c/$(tr '\\' / <<<"$deep")/F1.TXT"
printf 'y' >"$m/c/$(tr '\\' / <<<"$deep")/F2.TXT"
tgt='T1234567\T2234567\T3234567\T4234567'
run "<F3><F3><F9>$tgt<Enter>C<Enter>C<Enter><Enter>" "C:\\$deep\\*.*" x
[ "$status" = 220 ] || fail "long paths: exit $status, not 220 (files left out)"
skipped=$(slot 247)
has_log "${skipped/'%s'/"C:\\$deep\\*.*"} (Path not found)"
ended=$(slot 243)
has_log "${ended/'%d'/2}"

# --- A network target: compression always, an empty file stored as it is -----
new_machine 'kind = "network"
target = '"'"'\\SERVER\SHARE'"'" N
: >"$m/c/SRC/EMPTY.DAT"
printf 'tiny' >"$m/c/SRC/TINY.TXT"
printf '%0400d' 0 >"$m/c/SRC/SMALL.TXT"
run "<F7><F3><F3><F9>BACK<Enter>C<Enter>C<Enter><Enter>" 'C:\SRC\*.*' x
[ "$status" = 0 ] || fail "network target: exit $status $(tail -3 "$m/err.txt")"
[ -e "$m/t/BACK/C/SRC/EMPTY.DAT" ] && [ ! -s "$m/t/BACK/C/SRC/EMPTY.DAT" ] || fail "network: empty file not stored"
cmp -s "$m/c/SRC/TINY.TXT" "$m/t/BACK/C/SRC/TINY.TXT" || fail "network: tiny file"
# Far below a cluster, compressed all the same; a file that does not shrink is
# stored and logged once, as stored.
has_log 'Compressed    C:\SRC\SMALL.TXT to N:\BACK\C\SRC\SMALL.{01'
[ "$(log | grep -F 'TINY.TXT')" = 'Stored        C:\SRC\TINY.TXT to N:\BACK\C\SRC\TINY.TXT' ] || fail "network: TINY.TXT's log lines: $(log)"
grep -q 'EMPTY.DAT to N:\\BACK\\C\\SRC\\EMPTY\.{' <<<"$(log)" && fail "network: the empty file was given to the compressor"
grep -q 'Skipped' <<<"$(log)" && fail "network: a file was skipped"
# --- A floppy source: a file that cannot be read, a drive that goes away ------
# BAD.TXT's only cluster reads with a CRC error: Continue skips it as bad (exit 220),
# the log naming the cause as the box does. The
# disk is then out of the drive when the search steps on: Retry after it is
# back repeats that step only, so no file is stored or counted twice.
command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null || fail "mkfs.fat and mcopy (dosfstools, mtools) are needed"
new_machine
mkfs.fat -C -n SRC --invariant "$m/floppies/a.img" 1440 >/dev/null
printf 'bad one' >"$work/BAD.TXT" && printf 'good one' >"$work/GOOD1.TXT" && printf 'good two' >"$work/GOOD2.TXT"
mcopy -i "$m/floppies/a.img" "$work/BAD.TXT" "$work/GOOD1.TXT" "$work/GOOD2.TXT" ::/
printf 'media = "3.5HD"\ncylinders = 80\nsectors = 18\nbad = [[0, 1, 16]]\n' >"$m/floppies/a.img.meta"  # cluster 2
run "$to_back C<Enter><eject A:>C<insert A: a.img>R<Enter>" 'A:\*.*' x
[ "$status" = 220 ] || fail "floppy source: exit $status, not 220 (a file skipped)"
grep -qF "$(sed -n 22p "$data/flopsave.LNG" | cut -d"|" -f1)" "$m/run.screens" || fail "floppy source: no not-ready box"
# Each stored file logged once as stored; the skipped one only as skipped.
for f in BAD:0 GOOD1:1 GOOD2:1; do
  [ "$(grep -cxF "Stored        A:\\${f%:*}.TXT to D:\\BACK\\A\\${f%:*}.TXT" <<<"$(log)")" = "${f#*:}" ] ||
    fail "floppy source: ${f%:*}: $(log)"
done
has_log 'Skipped after an error: A:\BAD.TXT (Data error (CRC))'
has_log "${ended/'%d'/1}"
[ -e "$m/t/BACK/A/BAD.TXT" ] && fail "floppy source: the unreadable file was left"
cmp -s "$work/GOOD1.TXT" "$m/t/BACK/A/GOOD1.TXT" && cmp -s "$work/GOOD2.TXT" "$m/t/BACK/A/GOOD2.TXT" || fail "floppy source: files"
# --- Two includes from a script: the second takes what DOS's rule leaves ------
# C:\SRC\*.C takes A.C only; A.COM, B.CPP and C.CFG come with C:\SRC\*.*.
new_machine
for f in A.C A.COM B.CPP C.CFG; do printf '%s' "$f" >"$m/c/SRC/$f"; done
printf '/BD:\\BACK\\\r\n/COFF\r\n/NON\r\n/IC:\\SRC\\*.C\r\n/IC:\\SRC\\*.*\r\n' >"$m/c/INC.SCR"
run '<Enter>' 'C:\INC.SCR' S
[ "$status" = 0 ] || fail "two includes: exit $status $(cat "$m/err.txt")"
for f in A.C A.COM B.CPP C.CFG; do
  [ "$(grep -cxF "Stored        C:\\SRC\\$f to D:\\BACK\\C\\SRC\\$f" <<<"$(log)")" = 1 ] || fail "two includes: $f: $(log)"
  cmp -s "$m/c/SRC/$f" "$m/t/BACK/C/SRC/$f" || fail "two includes: $f not stored"
done
has_header '^filesTotal +4$'

# --- A floppy set from a script: files split across disks ---------------------
# RAND.BIN does not compress and is stored as it is, WORDS.TXT compresses to more
# than a disk holds (letters of random words): both go on on the next disk. The pieces in disk order give
# each file back; every disk is a sound FAT volume with its set header.
new_machine
head -c 2000000 /dev/urandom >"$m/c/SRC/RAND.BIN"
python3 -c "
import random
r = random.Random(5)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(3, 9))) for _ in range(20000)]
print(' '.join(r.choice(words) for _ in range(700000)))" >"$m/c/SRC/WORDS.TXT"
printf '/BA:\r\n/S1.4M\r\n/FALL\r\n/EALL\r\n/CON\r\n/NON\r\n/IC:\\SRC\\*.*\r\n' >"$m/c/RUN.SCR"
run 'C<next A:>C<next A:>C<next A:>C<next A:>C<next A:>C<Enter>' 'C:\RUN.SCR' S
[ "$status" = 0 ] || fail "floppy set: exit $status $(cat "$m/err.txt")"
disks=()
for img in "$m"/floppies/*.img; do [ -s "$img" ] && disks+=("$img"); done
[ ${#disks[@]} -ge 3 ] || fail "floppy set: ${#disks[@]} disks"
rm -f "$work/RAND.BIN" "$work/pieces"
k=0
for img in "${disks[@]}"; do
  k=$((k + 1))
  # The boot sector carries no label of its own: fsck.fat names that and
  # must find nothing else.
  faults=$(fsck.fat -n "$img" 2>&1 | grep -Ev '^fsck.fat |[Ll]abel|^ *$|Leaving filesystem unchanged|files, [0-9]+/[0-9]+ clusters' || true)
  [ -z "$faults" ] || fail "floppy set: fsck.fat -n on disk $k: $faults"
  mcopy -n -i "$img" '::/BACKUPKZ.{@}' "$work/hdr$k"
  h=$("$qxtool" header "$work/hdr$k")
  grep -Eq "^diskNum +$k\$" <<<"$h" || fail "floppy set: disk $k header: $h"
  if [ $k = ${#disks[@]} ]; then want='(8|10)'; else want='(1|3|4)'; fi
  grep -Eq "^status +$want " <<<"$h" || fail "floppy set: disk $k status: $h"
  if mcopy -n -i "$img" '::/C/SRC/RAND.BIN' "$work/piece" 2>/dev/null; then cat "$work/piece" >>"$work/RAND.BIN"; fi
  if mcopy -n -i "$img" '::/C/SRC/WORDS.{01' "$work/words.$k" 2>/dev/null; then
    [ "$(od -An -tx1 -N7 "$work/words.$k" | tr -d ' ')" = 020305070b0d00 ] || fail "floppy set: piece $k of WORDS has no header"
    echo "$work/words.$k" >>"$work/pieces"
  fi
done
cmp -s "$work/RAND.BIN" "$m/c/SRC/RAND.BIN" || fail "floppy set: the pieces of RAND.BIN do not give it back"
[ "$(wc -l <"$work/pieces")" -ge 2 ] || fail "floppy set: WORDS.{01 was not split"
"$qxtool" unpack $(cat "$work/pieces") "$work/WORDS.TXT" >/dev/null || fail "floppy set: unpack of WORDS"
cmp -s "$work/WORDS.TXT" "$m/c/SRC/WORDS.TXT" || fail "floppy set: WORDS does not come back"
[ "$(grep -c '^Continued' <<<"$(log)")" -ge 2 ] || fail "floppy set: continuation lines: $(log)"
# mark_bad IMAGE N: every cluster of the FAT-12 image but the first N marked
# bad (FF7h) in both FATs, as a flawed disk that erasing keeps.
mark_bad() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
p, good = sys.argv[1], int(sys.argv[2])
b = bytearray(open(p, 'rb').read())
bps, spc, res, nfats, roots, total, _, spf = struct.unpack_from('<HBHBHHBH', b, 11)
clusters = (total - res - nfats * spf - roots * 32 // bps) // spc
for k in range(nfats):
    fat = (res + k * spf) * bps
    for c in range(2 + good, clusters + 2):
        off = fat + c * 3 // 2
        if c & 1:
            b[off] = (b[off] & 0x0F) | 0x70
            b[off + 1] = 0xFF
        else:
            b[off] = 0xF7
            b[off + 1] = (b[off + 1] & 0xF0) | 0x0F
open(p, 'wb').write(b)
PY
}

# --- One buffer over three disks ---------------------------------------------
# The second disk of the magazine has five good clusters (the rest marked bad
# in its FAT, which erasing keeps): the buffer that fills the first disk does
# not fit on it either, so one buffer ends short twice and goes on on the third.
new_machine
head -c 1460000 /dev/urandom >"$m/c/SRC/RAND.BIN"
mkfs.fat -C -n ONE --invariant "$m/floppies/disk001.img" 1440 >/dev/null
mkfs.fat -C -n TWO --invariant "$m/floppies/disk002.img" 1440 >/dev/null
mark_bad "$m/floppies/disk002.img" 5
printf '/BA:\r\n/S1.4M\r\n/FALL\r\n/EALL\r\n/COFF\r\n/NON\r\n/IC:\\SRC\\*.*\r\n' >"$m/c/RUN.SCR"
run 'CC<next A:>C<next A:>C<next A:>C<Enter>' 'C:\RUN.SCR' S
[ "$status" = 0 ] || fail "three disks: exit $status $(cat "$m/err.txt")"
rm -f "$work/RAND.BIN"
for d in 1 2 3; do
  mcopy -n -i "$m/floppies/disk00$d.img" ::/C/SRC/RAND.BIN "$work/piece" || fail "three disks: no piece on disk $d"
  [ $d = 2 ] && [ "$(stat -c %s "$work/piece")" -ge 8192 ] && fail "three disks: the piece on disk 2 is not within one buffer"
  cat "$work/piece" >>"$work/RAND.BIN"
done
cmp -s "$work/RAND.BIN" "$m/c/SRC/RAND.BIN" || fail "three disks: the pieces do not give RAND.BIN back"

# --- A read that fails after the file went on on a new disk ------------------
# WORDS.TXT on B: compresses to more than a 360K disk holds; a sector near its
# end cannot be read. The pieces already written cannot be mended: the box
# offers no Retry, only Continue (the file is skipped as bad, its piece on the
# current disk removed) and Abort. The script asks (/NOFF): a run without
# prompting shows no such box.
new_machine
python3 -c "
import random
r = random.Random(5)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(3, 9))) for _ in range(20000)]
print(' '.join(r.choice(words) for _ in range(400000))[:1300000], end='')" >"$work/WORDS.TXT"
mkfs.fat -C -n SRC --invariant "$m/b.img" 1440 >/dev/null
mcopy -i "$m/b.img" "$work/WORDS.TXT" ::/
lba=$((33 + 1300000 / 512 - 4))  # the file's clusters follow the root directory
printf 'media = "3.5HD"\ncylinders = 80\nsectors = 18\nbad = [[%d, %d, %d]]\n' $((lba / 36)) $((lba / 18 % 2)) $((lba % 18 + 1)) >"$m/b.img.meta"
sed -i 's/^kind = "1.44M"$/kind = "360K"/' "$m/m.toml"
printf '[drive.B]\nkind = "1.44M"\nimage = "b.img"\n' >>"$m/m.toml"
printf '/BA:\r\n/S360K\r\n/FALL\r\n/EALL\r\n/CON\r\n/NOFF\r\n/IB:\\*.*\r\n' >"$m/c/RUN.SCR"
run 'CC<next A:>C<next A:>C<next A:>CRC<Enter>' 'C:\RUN.SCR' S
[ "$(grep -c '^Continued' <<<"$(log)")" -ge 1 ] || fail "read failure: the file was not split: $(log)"
box=$(grep -a -A14 "$(sed -n 24p "$data/flopsave.LNG" | cut -d'|' -f1)" "$m/run.screens")  # DOS error 23
grep -qF "$(slot 17)" <<<"$box" || fail "read failure: the box does not offer Continue and Abort: $box"
grep -qE 'Retry' <<<"$box" && fail "read failure: Retry offered: $box"
skipped=$(slot 247)
has_log "${skipped/'%s'/"B:\\WORDS.TXT"} (Data error (CRC))"
grep -qF "$(slot 77)" "$m/run.screens" || fail "read failure: no end box for a skipped file: $(log)"
last=$(ls "$m/floppies"/disk*.img | sort | tail -n 1)  # the disk in the drive at the end
[ -z "$(mdir -b -i "$last" ::/B 2>/dev/null | grep WORDS)" ] || fail "read failure: a piece is left on the last disk"

# --- A continuation header that finds the new disk full ----------------------
# The second disk has three good clusters, which its set header and the
# directories C and C\SRC take: the second piece of WORDS.TXT gets no room
# for its compressed header. Its first piece is on disk 1: the box offers no
# Retry and says the disk is full; Abort ends the run as a bad end (158), and
# no piece without its header is left on disk 2. Without prompting the same
# file is skipped (Continue), the log saying why, and the run goes on (220).
new_machine
python3 -c "
import random
r = random.Random(5)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(3, 9))) for _ in range(20000)]
print(' '.join(r.choice(words) for _ in range(700000)))" >"$m/c/SRC/WORDS.TXT"
mkfs.fat -C -n ONE --invariant "$m/floppies/disk001.img" 1440 >/dev/null
mkfs.fat -C -n TWO --invariant "$m/floppies/disk002.img" 1440 >/dev/null
mark_bad "$m/floppies/disk002.img" 3
printf '/BA:\r\n/S1.4M\r\n/FALL\r\n/EALL\r\n/CON\r\n/NOFF\r\n/IC:\\SRC\\*.*\r\n' >"$m/c/RUN.SCR"
run 'CCC<next A:>CRA<Enter><Enter>' 'C:\RUN.SCR' S
[ "$status" = 158 ] || fail "continuation header: exit $status $(cat "$m/err.txt") $(log)"
[ "$(grep -c '^Continued' <<<"$(log)")" = 1 ] || fail "continuation header: the file did not go on: $(log)"
grep -qE 'Retry' <<<"$(tail -n 30 "$m/run.screens")" && fail "continuation header: Retry offered"
has_log "$(slot 76) $(slot 72)."
[ -z "$(mdir -b -i "$m/floppies/disk002.img" ::/C/SRC 2>/dev/null)" ] || fail "continuation header: a piece is left on disk 2"
grep -qF "$(slot 59)" "$m/run.screens" || fail "continuation header: the box does not say the disk is full"
rm "$m"/floppies/*
mkfs.fat -C -n ONE --invariant "$m/floppies/disk001.img" 1440 >/dev/null
mkfs.fat -C -n TWO --invariant "$m/floppies/disk002.img" 1440 >/dev/null
mark_bad "$m/floppies/disk002.img" 3
sed -i 's/NOFF/NON/' "$m/c/RUN.SCR"
run 'CC<next A:>C' 'C:\RUN.SCR' S
[ "$status" = 220 ] || fail "continuation header, unattended: exit $status $(log)"
has_log "${skipped/'%s'/"C:\\SRC\\WORDS.TXT"} ($(slot 59 | sed 's/;$//'))"
[ -z "$(mdir -b -i "$m/floppies/disk002.img" ::/C/SRC 2>/dev/null)" ] || fail "continuation header, unattended: a piece is left on disk 2"
echo "flopsave runs: all passed"
