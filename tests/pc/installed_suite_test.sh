#!/usr/bin/env bash
# The suite installed into a prefix, moved elsewhere, and started on the
# default machine from an empty directory: C: is that directory (the log lands
# there), D: holds the data files, which the programs find and cannot change,
# and A: keeps its magazine in qx-floppies/, made when a disk is first needed.
# Usage: installed_suite_test.sh PATH-TO-QXPC (of a build tree, whose whole
# build is installed).
set -euo pipefail
build=$(cd "$(dirname "$1")/.." && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
sock="qx-installed-$$"
trap 'env -u TMUX SHELL=/bin/sh tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v tmux >/dev/null || fail "tmux is needed"

cmake --install "$build" --prefix "$work/first" >/dev/null || fail "cmake --install"
mv "$work/first" "$work/prefix"  # nothing may depend on where it was installed or built
p=$work/prefix
for f in bin/qxpc bin/qxtool bin/flopsave share/qx/flopsave.LNG share/qx/flopsave.hlp share/doc/qx/machine.md; do
  [ -e "$p/$f" ] || fail "not installed: $f"
done
mkdir "$work/empty" && cd "$work/empty"
q() { env -u QXPC "$p/bin/qxpc" "$@"; }

out=$(q machine)
grep -q "^root = '$work/empty'$" <<<"$out" || fail "C: is not the current directory: $out"
grep -q "^root = '$p/share/qx'$" <<<"$out" || fail "D: is not the installed data: $out"
grep -q '^read_only = true$' <<<"$out" || fail "the data drive is writable: $out"
[ "$(q type 'D:\FLOPSAVE.LNG' | head -c 11)" = "VERSION 2.0" ] || fail "the language file on D:"

# No program can change the data drive: every write is refused as write-protected.
printf 'x' > new.txt
for cmd in "copy new.txt D:\\" "del D:\\FLOPSAVE.LNG" "mkdir D:\\NEW" "attrib +H D:\\FLOPSAVE.HLP"; do
  read -ra argv <<<"$cmd"
  q "${argv[@]}" >/dev/null 2>err.txt && fail "D: took '$cmd'"
  grep -qi 'write protect' err.txt || fail "'$cmd': $(cat err.txt)"
done
cmp "$p/share/qx/flopsave.LNG" "$src/data/flopsave.LNG" || fail "the language file changed"
rm new.txt err.txt

# flopsave in a terminal, from the empty directory: it finds its language file
# by its own search and shows the options screen; Esc and Y end it (exit code 201).
env -u TMUX SHELL=/bin/sh tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -s run \
  "env -u QXPC LANG=C.UTF-8 TERM=xterm ASAN_OPTIONS=detect_leaks=0 sh -c '$p/bin/flopsave; echo \$? > $work/status; sleep 30'"
for _ in $(seq 1 100); do
  screen=$(env -u TMUX SHELL=/bin/sh tmux -L "$sock" capture-pane -p -t run)
  grep -q 'Target directory' <<<"$screen" && break
  sleep 0.1
done
grep -q 'F9  - Target directory' <<<"$screen" || fail "no options screen: $screen"
grep -q 'Error Opening' <<<"$screen" && fail "language file not found: $screen"
env -u TMUX SHELL=/bin/sh tmux -L "$sock" send-keys -t run Escape
for _ in $(seq 1 100); do
  env -u TMUX SHELL=/bin/sh tmux -L "$sock" capture-pane -p -t run | grep -q 'leave the program' && break
  sleep 0.1
done
env -u TMUX SHELL=/bin/sh tmux -L "$sock" send-keys -t run y
for _ in $(seq 1 100); do [ -s "$work/status" ] && break; sleep 0.1; done
[ "$(cat "$work/status" 2>/dev/null)" = 201 ] || fail "flopsave exit status (201: ended by the user): $(cat "$work/status" 2>/dev/null)"
[ -e FLOPSAVE.MSG ] || fail "the log is not in the current directory: $(ls)"
[ -e qx-floppies ] && fail "qx-floppies/ was made though no disk was needed"
echo "installed suite tests passed"
