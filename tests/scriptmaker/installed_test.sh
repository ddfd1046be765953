#!/usr/bin/env bash
# planedit installed into a prefix, moved elsewhere, and started in a terminal
# on the default machine from an empty directory: F1 finds PLANEDIT.HLP on the
# data drive by the program's own search, and the script lands in the
# current directory (drive C:).  Usage: installed_test.sh PATH-TO-PLANEDIT
# (of a build tree, whose whole build is installed).
set -euo pipefail
build=$(cd "$(dirname "$1")/.." && pwd)
work=$(mktemp -d)
sock="qx-planedit-$$"
trap 'env -u TMUX SHELL=/bin/sh tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v tmux >/dev/null || fail "tmux is needed"

cmake --install "$build" --prefix "$work/first" >/dev/null || fail "cmake --install"
mv "$work/first" "$work/prefix"
p=$work/prefix
for f in bin/planedit share/qx/PLANEDIT.HLP; do
  [ -e "$p/$f" ] || fail "not installed: $f"
done
mkdir "$work/empty" && cd "$work/empty"
t() { env -u TMUX SHELL=/bin/sh tmux -L "$sock" "$@"; }
# wait_for TEXT: until the screen shows it (10 s at most).
wait_for() {
  for _ in $(seq 1 100); do
    screen=$(t capture-pane -p -t run)
    grep -qF "$1" <<<"$screen" && return 0
    sleep 0.1
  done
  fail "no '$1' on the screen: $screen"
}
t -f /dev/null new-session -d -x 80 -y 25 -s run \
  "env -u QXPC LANG=C.UTF-8 TERM=xterm ASAN_OPTIONS=detect_leaks=0 sh -c '$p/bin/planedit; echo \$? > $work/status; sleep 30'"
wait_for 'Set Script File Parameters'
t send-keys -t run F1
wait_for 'Script File Name'
grep -q 'NOT FOUND' <<<"$screen" && fail "help file not found: $screen"
t send-keys -t run Escape
for _ in $(seq 1 100); do t capture-pane -p -t run | grep -q 'Esc-Close' || break; sleep 0.1; done
# Every choice, then Enter through to the key prompt, which writes the script.
t send-keys -t run Enter O Enter D Enter O Enter Enter O Enter A Enter A Enter
t send-keys -t run Enter Tab Tab
wait_for 'Press Any Key To Create Script File'
t send-keys -t run Enter
for _ in $(seq 1 100); do [ -s "$work/status" ] && break; sleep 0.1; done
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "planedit exit status: $(cat "$work/status" 2>/dev/null)"
printf '/CON\r\n/EALL\r\n/FALL\r\n/NON\r\n/VON\r\n' | cmp - QXBACKUP.SCR || fail "script: $(od -c QXBACKUP.SCR 2>&1)"
echo "installed planedit tests passed"
