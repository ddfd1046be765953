#!/usr/bin/env bash
# Restoring a 50 MB hard-disk set of 2,000 files (compressed, and stored as
# is) with flopload, against extracting the same tree with `tar -xf` from a
# tar made of it and with `compress -dc | tar -xf`. The stored set is written
# by flopsave; the compressed one is that set with every file that gets
# smaller packed by qxtool into its N.{01 name (the backup program decides
# for itself which files it compresses). Whole processes, each pinned to one
# core, interleaved in BENCH_ROUNDS rounds (default 3) of RUNS runs each by
# bench/rounds.py; prints each ratio's min / median / max over the rounds.
# Usage: restore_bench.sh FLOPSAVE FLOPLOAD QXTOOL DATA_DIR [RUNS]
set -euo pipefail
flopsave=$(realpath "$1") flopload=$(realpath "$2") qxtool=$(realpath "$3") data=$(realpath "$4") runs=${5:-5}
for tool in compress tar python3 taskset; do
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
python3 - "$work" "$flopload" >"$work/rows.json" <<'PY'
import json, sys
w, flopload = sys.argv[1:3]
def load(s):
    return {"name": "flopload, %s set" % ("compressed" if s == "SETC" else "stored"), "prepare": "rm -rf '%s/r/SRC'" % w,
            "cmd": "cd '%s' && QXPC='%s/load.toml' '%s' 'D:\\%s\\' /NON" % (w, w, flopload, s)}
def peer(name, cmd):
    return {"name": name, "prepare": "rm -rf '%s/x/SRC'" % w, "cmd": cmd}
json.dump([
    {"row": "restore 50 MB, 2,000 files", "ours": load("SETP"), "peer": peer("tar -xf", "tar -xf '%s/t.tar' -C '%s/x'" % (w, w)), "goal": 1.15},
    {"row": "restore 50 MB, 2,000 files", "ours": load("SETC"),
     "peer": peer("compress -dc | tar -xf", "compress -dc '%s/t.tar.Z' | tar -xf - -C '%s/x'" % (w, w))},
], sys.stdout)
PY
json_out=()
[ -n "${BENCH_JSON:-}" ] && json_out=(--json "$BENCH_JSON")
python3 "$(dirname "$0")/../rounds.py" --cpu "$cpu" --rounds "${BENCH_ROUNDS:-3}" --runs "$runs" "${json_out[@]}" "$work/rows.json"
cmp -s "$work/r/SRC/F0003.DAT" "$work/src/SRC/F0003.DAT" || { echo "the restored tree differs" >&2; exit 1; }
