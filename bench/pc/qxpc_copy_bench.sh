#!/usr/bin/env bash
# qxpc against mcopy as a user runs them: whole processes, start-up included,
# on one core, interleaved in rounds by bench/rounds.py (BENCH_ROUNDS, default
# 3, of BENCH_RUNS runs of each, default 21; each ratio's min / median / max). Copies (1) a tree of 200 files,
# about 1.35 MB, and (2) one file of 1.4 MB from the host onto a fresh
# formatted 1.44M image, and prints the ratios qxpc / mcopy.
# (3) The same tree copied from a fixed disk C: over the host directory, which
# is how the backup program reads it. (4) Start-up alone: dir of an empty disk.
# Usage: qxpc_copy_bench.sh PATH-TO-QXPC [CORE]
set -euo pipefail
qxpc=$(realpath "$1")
core=${2:-2}
here=$(realpath "$(dirname "$0")")
for t in mcopy mkfs.fat taskset python3; do
  command -v "$t" >/dev/null || { echo "qxpc_copy_bench: $t is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export MTOOLS_SKIP_CHECK=1

# Workload 1: 200 files in nested directories, 1.35 MB in all.
mkdir -p tree/DOCS/DEEP tree/BIN tree/SRC/LIB
python3 - <<'PY'
import os, random
r = random.Random(7)
dirs = ["tree", "tree/DOCS", "tree/DOCS/DEEP", "tree/BIN", "tree/SRC", "tree/SRC/LIB"]
sizes = [r.randint(200, 12000) for _ in range(199)]
scale = (1350000 - 300000) / sum(sizes)
for i, s in enumerate(sizes):
    with open(f"{dirs[i % len(dirs)]}/F{i:03d}.DAT", "wb") as f:
        f.write(r.randbytes(int(s * scale)))
with open("tree/BIN/BIG.DAT", "wb") as f:
    f.write(r.randbytes(300000))
PY
# Workload 2: one file of 1.4 MB.
mkdir one && head -c 1400000 /dev/urandom > one/ONE.DAT
mkfs.fat --invariant -C blank.img 1440 >/dev/null

mkdir empty
python3 - "$work" "$qxpc" >rows.json <<'PY'
import json, sys
w, qxpc = sys.argv[1:3]
fresh = "cp %s/blank.img %s/a.img" % (w, w)
def side(name, cmd):
    return {"name": name, "prepare": fresh, "cmd": cmd}
def copy(name, d):
    return {"row": name,
            "ours": side("qxpc copy -r", "%s --drive A=1.44M:%s/a.img copy -r %s/%s 'A:\\'" % (qxpc, w, w, d)),
            "peer": side("mcopy -s", "MTOOLS_SKIP_CHECK=1 mcopy -s -i %s/a.img %s/%s ::/" % (w, w, d))}
json.dump([
    copy("a tree of 200 files onto an image", "tree"),
    copy("one 1.4 MB file onto an image", "one"),
    {"row": "the tree from a fixed disk C:", "goal": 1.1,
     "ours": side("qxpc copy -r from C:", "%s --drive C=%s/tree --drive A=1.44M:%s/a.img copy -r 'C:\\' 'A:\\'" % (qxpc, w, w)),
     "peer": side("mcopy -s from the host", "MTOOLS_SKIP_CHECK=1 mcopy -s -i %s/a.img %s/tree/* ::/" % (w, w))},
    {"row": "start-up: dir of an empty disk",
     "ours": {"name": "qxpc dir", "cmd": "%s --drive C=%s/empty --drive A=1.44M:%s/blank.img dir 'A:\\'" % (qxpc, w, w)},
     "peer": {"name": "mdir", "cmd": "MTOOLS_SKIP_CHECK=1 mdir -i %s/blank.img ::/" % w}},
], sys.stdout)
PY
json_out=()
[ -n "${BENCH_JSON:-}" ] && json_out=(--json "$BENCH_JSON")
python3 "$here/../rounds.py" --cpu "$core" --rounds "${BENCH_ROUNDS:-3}" --runs "${BENCH_RUNS:-21}" "${json_out[@]}" rows.json
