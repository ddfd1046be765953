#!/usr/bin/env bash
# Restoring a 50 MB hard-disk set of 2,000 files (compressed, and stored as
# is) with flopload, against extracting the same tree with `tar -xf` from a
# tar made of it and with `compress -dc | tar -xf`. The stored set is written
# by flopsave; the compressed one is that set with every file that gets
# smaller packed by qxtool into its N.{01 name (the backup program decides
# for itself which files it compresses). Whole processes, each pinned to one
# core, timed by hyperfine in one run; prints the mean times and the ratios.
# Usage: restore_bench.sh FLOPSAVE FLOPLOAD QXTOOL DATA_DIR [RUNS]
set -euo pipefail
flopsave=$1 flopload=$2 qxtool=$3 data=$4 runs=${5:-5}
for tool in hyperfine compress tar python3 taskset; do
  command -v "$tool" >/dev/null || { echo "restore_bench: $tool is needed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpu=${BENCH_CPU:-2}

# The tree: 2,000 files of 25,000 bytes, text and binary mixed, from a seed.
mkdir -p "$work/src/SRC" "$work/set" "$work/r" "$work/x"
python3 - "$work/src/SRC" <<'PY'
import random, sys, os
rnd = random.Random(20261221)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9))) for _ in range(400)]
for i in range(2000):
    if i % 4 == 3:
        data = bytes(rnd.getrandbits(8) for _ in range(25000))
    else:
        text = []
        n = 0
        while n < 25000:
            w = rnd.choice(words) + (' ' if rnd.random() < 0.9 else '\r\n')
            text.append(w)
            n += len(w)
        data = ''.join(text).encode()[:25000]
    with open(os.path.join(sys.argv[1], 'F%04d.DAT' % i), 'wb') as f:
        f.write(data)
PY
cp "$data/flopsave.LNG" "$data/flopsave.hlp" "$work/src/"
cp "$data/flopsave.LNG" "$data/flopload.hlp" "$work/r/"

machine() {  # machine C-ROOT KEYS-FILE
  cat <<TOML
dos = "5.0"
clock = "1992-12-20T03:12:45"
current = 'C:\\'
[drive.C]
kind = "fixed"
root = "$1"
[drive.D]
kind = "fixed"
root = "$work/set"
[console]
mode = "headless"
keys = "$2"
TOML
}

# The stored set by flopsave; the compressed set made from it.
printf '%s' "<F3><F3><F9><Ctrl-Home>\\SETP<Enter>C<Enter>C<Ctrl-Home>C:\\SRC\\*.*<Enter>Z" > "$work/save.keys"
machine "$work/src" "$work/save.keys" > "$work/save.toml"
(cd "$work" && QXPC="$work/save.toml" "$flopsave" >/dev/null) || { echo "flopsave failed" >&2; exit 1; }
cp -r "$work/set/SETP" "$work/set/SETC"
for f in "$work/set/SETC/C/SRC/"*.DAT; do
  packed="${f%.DAT}.{01"
  # qxtool writes nothing for a file that does not get smaller: it stays as is.
  if "$qxtool" pack "$f" "$packed" >/dev/null 2>&1; then rm "$f"; else rm -f "$packed"; fi
done
printf 'CZ' > "$work/load.keys"
machine "$work/r" "$work/load.keys" > "$work/load.toml"
tar -cf "$work/t.tar" -C "$work/src" SRC
compress -c "$work/t.tar" > "$work/t.tar.Z"
du -sh "$work/src/SRC" "$work/set/SETC" "$work/set/SETP" "$work/t.tar" "$work/t.tar.Z"

clean_r="rm -rf '$work/r/SRC'"
clean_x="rm -rf '$work/x/SRC'"
load() { echo "cd '$work' && QXPC='$work/load.toml' taskset -c $cpu '$flopload' 'D:\\$1\\' /NON"; }
hyperfine --style basic --runs "$runs" --warmup "${BENCH_WARMUP:-1}" --export-json "$work/h.json" \
  --prepare "$clean_r" -n "flopload, compressed set" "$(load SETC)" \
  --prepare "$clean_r" -n "flopload, stored set" "$(load SETP)" \
  --prepare "$clean_x" -n "tar -xf" "taskset -c $cpu tar -xf '$work/t.tar' -C '$work/x'" \
  --prepare "$clean_x" -n "compress -dc | tar -xf" \
  "taskset -c $cpu sh -c \"compress -dc '$work/t.tar.Z' | tar -xf - -C '$work/x'\""
cmp -s "$work/r/SRC/F0003.DAT" "$work/src/SRC/F0003.DAT" || { echo "the restored tree differs" >&2; exit 1; }
python3 - "$work/h.json" <<'PY'
import json, sys
r = {x['command']: x['mean'] for x in json.load(open(sys.argv[1]))['results']}
print()
for name, peer in (('flopload, compressed set', 'compress -dc | tar -xf'), ('flopload, stored set', 'tar -xf')):
    print('%-26s %7.3f s   %-24s %7.3f s   ratio %.2f' % (name, r[name], peer, r[peer], r[name] / r[peer]))
PY
