#!/usr/bin/env bash
# Program tests of planedit, run headless from key scripts: the form's screen
# against its golden copy, the scripts it writes byte for byte, the field
# checks, leaving without writing, the stop boxes, help on every field.
# Usage: planedit_test.sh PATH-TO-PLANEDIT DATA-DIR
set -euo pipefail
pe=$(realpath "$1")
data=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

# The machine: C: the work drive (current directory C:\), D: the shipped data
# files with the help file; `extra` adds drive lines, `cdrive` replaces C:.
extra=""
cdrive="[drive.C]
kind = \"fixed\"
root = \"c\""
machine() {
  cat > m.toml <<EOF
clock = "1992-12-20T03:12:45"
current = 'C:\\'
$cdrive
[drive.D]
kind = "fixed"
root = "$data"
$extra
[console]
mode = "headless"
keys = "k.keys"
transcript = "t.txt"
EOF
}
# run KEYS: runs planedit with the key script; rc is its status.
run() {
  rm -rf c && mkdir c
  machine
  printf '%s' "$1" > k.keys
  set +e
  QXPC=m.toml "$pe" >out.txt 2>err.txt
  rc=$?
  set -e
}
beeps() { grep -c '^\[beep' t.txt || true; }
# The screen at the last wait for a key (25 rows).
last_wait_screen() { awk '/^--- wait / {n=0; s=""; next} /^--- end ---$/ {exit} n<25 {s=s $0 "\n"; n++} END {printf "%s", s}' t.txt; }
# Row `r` of the screen at the first wait after a beep.
row_after_beep() { awk -v r="$1" '/^\[beep/ {f=1} f && /^--- wait / {found=1; i=0; next} found {i++; if (i==r) {print; exit}}' t.txt; }
# Row `r` of the screen at the first wait whose title line matches REGEX.
row_at_wait() { awk -v re="$1" -v r="$2" '$0 ~ re {found=1; i=0; next} found {i++; if (i==r) {print; exit}}' t.txt; }

# Keys that fill every field as the example: Bypass ON, Disk Size DFLT,
# Verify OFF, no date, Compress ON, Erase ALL, Format PROMPT, Target A:, one
# include. They end on the include list.
choices='<Enter>O<Enter>D<Enter>OO<Enter><Enter>O<Enter>A<Enter>P<Enter>'
example="${choices}A:<Enter>"'C:\DATA\*.*'

# The form as it opens, cell by cell.
run '<Ctrl-Esc>'
[ "$rc" = 0 ] || fail "Ctrl-Esc status $rc"
awk '/^--- wait 1:/ {found=1; next} found && n < 25 {print; n++}' t.txt > screen.txt
diff "$here/form.screen" screen.txt || fail "the form differs from its golden screen"

# Scripts written byte for byte, each from a key script.
expect_script() {  # NAME KEYS EXPECTED(printf format)
  run "$2"
  [ "$rc" = 0 ] || fail "$1: status $rc ($(cat err.txt))"
  [ -f c/QXBACKUP.SCR ] || fail "$1: no script written"
  printf "$3" > want.scr
  cmp want.scr c/QXBACKUP.SCR || fail "$1: script is $(od -c c/QXBACKUP.SCR | head -20)"
}
expect_script example "${example}<Tab><Tab><Enter>" \
  '/BA:\r\n/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n/IC:\\DATA\\*.*\r\n'
expect_script "disk size 1.4M" '<Enter>O<Enter>11<Enter>OO<Enter><Enter>O<Enter>A<Enter>P<Enter><Enter><Tab><Tab><Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/S1.4M\r\n/VOFF\r\n'
expect_script "choice keys" '<Enter><Space><Enter><Left><Enter><Space><Space><Space><Enter><Enter>OO<Del><Enter>O<Enter><End><Enter><Home><Enter><Enter><Tab><Tab><Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/S720K\r\n/VON\r\n'
[ "$(beeps)" = 1 ] || fail "choice keys: $(beeps) beeps"
# Text keys: Left, Backspace, insert, End, overwrite (Ins), Home, Del; a full field takes no more.
run '<Home><Ctrl-End>RUX.SCR<Left><Left><Left><Left><Backspace>N<End><Backspace><Ins>R<Ins><Home><Del>R<Enter>'"${choices#<Enter>}"'<Enter><Tab><Tab><Enter>'
[ "$rc" = 0 ] && [ "$(ls c)" = RUN.SCR ] && [ "$(beeps)" = 0 ] || fail "text keys: $(ls c), $(beeps) beeps"
long=$(printf 'A%.0s' $(seq 1 57))
expect_script "a full field" "${choices}"'D:\'"${long}B<Enter><Tab><Tab><Enter>" \
  '/BD:\\'"$long"'\\\r\n/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n'
[ "$(beeps)" = 1 ] || fail "a full field: $(beeps) beeps"
expect_script "date typed in full" '<Enter>O<Enter>D<Enter>O<Enter>030191<Enter>O<Enter>A<Enter>A<Enter><Enter><Tab><Tab><Enter>' \
  '/CON\r\n/D03/01/91\r\n/EALL\r\n/FALL\r\n/NON\r\n/VON\r\n'
expect_script "date with slashes typed" '<Enter>O<Enter>D<Enter>O<Enter>3/1/91<Enter>O<Enter>A<Enter>A<Enter><Enter><Tab><Tab><Enter>' \
  '/CON\r\n/D03/01/91\r\n/EALL\r\n/FALL\r\n/NON\r\n/VON\r\n'
expect_script "includes 1 and 3, exclude 1" \
  "${choices}<Enter>"'C:\A\*.*<Enter><Enter>C:\C\*.TXT   <Tab>*.BAK<Tab><Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n/IC:\\A\\*.*\r\n/X*.BAK\r\n/IC:\\C\\*.TXT\r\n'
expect_script "seven excludes in a list of three lines" \
  "${choices}<Enter><Tab>"'*.1<Enter>*.2<Enter>*.3<Enter>*.4<Enter>*.5<Enter>*.6<Enter>*.7<Enter><Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n/X*.1\r\n/X*.2\r\n/X*.3\r\n/X*.4\r\n/X*.5\r\n/X*.6\r\n/X*.7\r\n'
[ "$(last_wait_screen | sed -n 22,24p | cut -c1-8 | tr -d ' ')" = "$(printf '║*.5\n║*.6\n║*.7')" ] ||
  fail "the exclude list did not scroll: $(last_wait_screen | sed -n 22,24p)"
# A hard-disk target gets the backslash that makes it a directory; a drive stays as typed.
for t in 'D:\BACK|D:\\BACK\\' 'D:\BACK\|D:\\BACK\\' 'd:\back|d:\\back\\' 'a:|a:' 'B:\|B:\\'; do
  expect_script "target ${t%%|*}" "${choices}${t%%|*}<Enter><Tab><Tab><Enter>" \
    "/B${t#*|}\r\n/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n"
done
# Up from the include list goes back to the target, whose change is written.
expect_script "up to an earlier field" "${example}<Up>"'<Home><Ctrl-End>D:\SAVE<Enter><Tab><Tab><Enter>' \
  '/BD:\\SAVE\\\r\n/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n/IC:\\DATA\\*.*\r\n'

# Ctrl-Enter in the file name field: with Compress Files blank it beeps and
# the cursor stands on Compress Files (what is typed next sets it), and so
# on to the end; with every choice set it writes at once.
expect_script "Ctrl-Enter with blank choices" \
  '<Enter>O<Enter>D<Enter>O<Enter><Up><Up><Up><Up><Ctrl-Enter>O<Ctrl-Enter>A<Ctrl-Enter>P<Ctrl-Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VON\r\n'
[ "$(beeps)" = 3 ] || fail "Ctrl-Enter with three blank choices: $(beeps) beeps"
expect_script "Ctrl-Enter with every choice set" "${choices}<Up><Up><Up><Up><Up><Up><Up><Up><Ctrl-Enter>" \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n'
[ "$(beeps)" = 0 ] || fail "Ctrl-Enter with every choice set beeps"

# Field checks: a required field left blank (or holding 0) beeps and keeps
# the cursor; a bad file name beeps twice and says so; Up from a blank
# required field is checked too.
expect_script "blank choice" '<Enter><Enter>O<Enter>D<Enter>O<Enter><Enter>O<Enter>A<Enter>P<Enter><Enter><Tab><Tab><Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VON\r\n'
[ "$(beeps)" = 1 ] || fail "blank choice: $(beeps) beeps"
expect_script "file name 0" '<Home><Ctrl-End>0<Enter><Home><Ctrl-End>QXBACKUP.SCR<Enter>'"${choices#<Enter>}"'<Enter><Tab><Tab><Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n'
[ "$(beeps)" = 1 ] || fail "file name 0: $(beeps) beeps"
grep -q 'INVALID FILE NAME' t.txt && fail "file name 0 is a blank field, not a bad name"
for bad in 'A:\' 'C:\DIR\' 'C:\DIR\..' 'TOOLONGNAME.SCR' 'RUN.SCRIPT' 'R?N.SCR'; do
  run "<Home><Ctrl-End>${bad}<Enter><Ctrl-Esc>"
  [ "$(beeps)" = 2 ] || fail "bad name $bad: $(beeps) beeps"
  [ "$(row_after_beep 2 | tr -s ' ')" = '║ INVALID FILE NAME ║' ] || fail "bad name $bad: no message"
done
# The mended name has leading blanks, which the check passes and the file does not get.
run '<Home><Ctrl-End>A:\<Enter><Home><Ctrl-End>  RUN.SCR<Enter>'"${choices#<Enter>}"'<Enter><Tab><Tab><Enter>'
[ "$rc" = 0 ] && [ "$(ls c)" = RUN.SCR ] || fail "a mended name with leading blanks is not written as RUN.SCR: $(ls c)"
[ "$(row_after_beep 2 | tr -s ' ')" = '║ INVALID FILE NAME ║' ] || fail "no message after a bad name"
[ "$(row_at_wait '^--- wait [0-9]*: O ---$' 2 | tr -s ' ')" = '║ Press F1 for Help ║' ] || fail "the message stays after a completed field"
expect_script "Up from a blank choice" '<Enter><Up>O<Up><Enter><Enter>D<Enter>O<Enter><Enter>O<Enter>A<Enter>P<Enter><Enter><Tab><Tab><Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VON\r\n'
[ "$(beeps)" = 1 ] || fail "Up from a blank choice: $(beeps) beeps"
# A date that does not exist (or before 1980) is refused until mended; Esc puts the old one back.
expect_script "dates refused" '<Enter>O<Enter>D<Enter>O<Enter>023091<Enter><Home>010179<Enter><Home>0101<Esc><Enter><Enter><Enter><Enter><Enter><Enter>O<Enter>A<Enter>P<Enter><Enter><Tab><Tab><Enter>' \
  '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VON\r\n'
[ "$(beeps)" = 2 ] || fail "dates refused: $(beeps) beeps"
expect_script "leap day" '<Enter>O<Enter>D<Enter>O<Enter>022992<Enter>O<Enter>A<Enter>P<Enter><Enter><Tab><Tab><Enter>' \
  '/CON\r\n/D02/29/92\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VON\r\n'

# Leaving writes nothing and leaves an existing script as it was.
for keys in '<Ctrl-Esc>' "${example}<Ctrl-Esc>" "${example}<Tab><Tab><Ctrl-Esc>" '<Esc><Esc>' "${example}<Esc><Esc>"; do
  rm -rf c && mkdir c
  printf '/CON\r\nkeep me\r\n' > c/QXBACKUP.SCR
  touch -d '1991-03-01 10:00' c/QXBACKUP.SCR
  machine
  printf '%s' "$keys" > k.keys
  QXPC=m.toml "$pe" >/dev/null 2>err.txt || fail "leaving with $keys: status $?"
  printf '/CON\r\nkeep me\r\n' | cmp - c/QXBACKUP.SCR || fail "leaving with $keys changed the script"
  [ "$(date -r c/QXBACKUP.SCR +%Y%m%d)" = 19910301 ] || fail "leaving with $keys touched the script"
  [ "$(ls c)" = QXBACKUP.SCR ] || fail "leaving with $keys wrote $(ls c)"
done
# Completing the form replaces an existing script.
rm -rf c && mkdir c
printf 'old\r\nlines\r\nand more of them\r\n' > c/QXBACKUP.SCR
machine
printf '%s' "${choices}<Enter><Tab><Tab><Enter>" > k.keys
QXPC=m.toml "$pe" >/dev/null 2>&1 || fail "replacing a script"
printf '/CON\r\n/EALL\r\n/FPROMPT\r\n/NON\r\n/VOFF\r\n' | cmp - c/QXBACKUP.SCR || fail "the old script is not replaced"

# Stop boxes: the script cannot be created; the disk fills while it is written.
run '<Home><Ctrl-End>C:\NODIR\RUN.SCR<Enter>'"${choices#<Enter>}"'<Enter><Tab><Tab><Enter><Space>'
[ "$rc" = 1 ] || fail "creation error status $rc"
grep -q 'ERROR CREATING SCRIPT FILE  C:\\NODIR\\RUN.SCR' t.txt || fail "no creation error box"
[ "$(ls c)" = "" ] || fail "a file was made: $(ls c)"
cdrive='[drive.C]
kind = "fixed"
root = "c"
capacity = "4K"'
machine
rm -rf c && mkdir c && head -c 3500 /dev/zero > c/FILL.BIN
printf '%s' "${example}<Tab><Tab><Enter><Space>" > k.keys
set +e; QXPC=m.toml "$pe" >/dev/null 2>&1; rc=$?; set -e
[ "$rc" = 1 ] || fail "disk full status $rc"
grep -q 'ERROR WRITING SCRIPT FILE  QXBACKUP.SCR: Disk full' t.txt || fail "no disk full box"
cdrive='[drive.C]
kind = "fixed"
root = "c"'

# Help: every field opens its own topic, and the key prompt too.
run "<F1><Esc><Enter>O<F1><Esc><Enter>D<F1><Esc><Enter>O<F1><Esc><Enter><F1><Esc><Enter>O<F1><Esc><Enter>A<F1><Esc><Enter>P<F1><Esc><Enter><F1><Esc><Enter><F1><Esc><Tab><F1><Esc><Tab><F1><PgDn><Esc><Ctrl-Esc>"
[ "$rc" = 0 ] || fail "help run status $rc ($(cat err.txt))"
n=0
for title in 'Script File Name' 'Bypass User Changes' 'Disk Size' 'Verify Data' 'Earliest Date To Backup' \
  'Compress Files' 'Erase File Option' 'Format File Option' 'Target Drive' 'Include Files' 'Exclude Files' 'Create Script File'; do
  n=$((n + 1))
  got=$(awk '/^--- wait .*: <Esc> ---$/ {c++; if (c=='$n') {getline; getline; getline; getline; print; exit}}' t.txt)
  grep -q "══ $title ══" <<<"$got" || fail "help topic $n: '$title' not in '$got'"
done
[ "$(grep -c 'Esc-Close' t.txt)" -ge 12 ] || fail "help windows"
# The help window gives the form back as it was.
[ "$(awk '/^--- wait 3: / {f=1; next} f && n<25 {print; n++}' t.txt)" = "$(awk '/^--- wait 1: / {f=1; next} f && n<25 {print; n++}' t.txt)" ] ||
  fail "the form is not given back after help"
# Without the help file on any drive F1 says so, and the form goes on.
sed -i "s|root = \"$data\"|root = \"c\"|" m.toml
printf '%s' '<F1><Space><Ctrl-Esc>' > k.keys
QXPC=m.toml "$pe" >/dev/null 2>&1 || fail "missing help file status $?"
grep -q 'HELP FILE PLANEDIT.HLP NOT FOUND' t.txt || fail "no box for a missing help file"
# The help file holds a topic for every field, in lines the window shows whole.
awk '{sub(/\r$/, "")} length($0) > 60 {print FILENAME ":" FNR ": line too long"; bad=1} END {exit bad}' "$data/PLANEDIT.HLP" ||
  fail "help lines too long"
for topic in FILENAME NONSTOP DISKSIZE VERIFY DATEFILT COMPRESS ERASEOPT FORMOPT TARGETDR INCLUDE EXCLUDE PAUSEHLP; do
  grep -q "^:$topic " "$data/PLANEDIT.HLP" || fail "no help topic $topic"
done

# On the host: --help names the machine in force and the documents.
"$pe" --help > help.txt
grep -q QXPC help.txt && grep -q qxpc.toml help.txt && grep -q 'docs/' help.txt || fail "--help: $(cat help.txt)"
echo "planedit tests passed"
