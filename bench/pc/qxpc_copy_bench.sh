#!/usr/bin/env bash
# qxpc against mcopy as a user runs them: whole processes, start-up included,
# on one core, in one hyperfine run per workload. Copies (1) a tree of 200 files,
# about 1.35 MB, and (2) one file of 1.4 MB from the host onto a fresh
# formatted 1.44M image, and prints the ratio qxpc / mcopy of the mean times.
# (3) The same tree copied from a fixed disk C: over the host directory, which
# is how the backup program reads it. (4) Start-up alone: dir of an empty disk.
# Usage: qxpc_copy_bench.sh PATH-TO-QXPC [CORE]
set -euo pipefail
qxpc=$(realpath "$1")
core=${2:-2}
for t in hyperfine mcopy mkfs.fat taskset python3; do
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

results=$work/results.json
# report LABEL PEER: the means of the last hyperfine run (qxpc first) and their ratio.
report() {
  python3 - "$results" "$1" "$2" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
q, m = r[0]["mean"], r[1]["mean"]
print(f"{sys.argv[2]}: qxpc {q * 1000:.1f} ms, {sys.argv[3]} {m * 1000:.1f} ms, ratio {q / m:.2f}")
PY
}
run() {  # NAME HOST-DIR
  local name=$1 dir=$2
  hyperfine --shell=none --warmup 3 --min-runs 20 --export-json "$results" \
    --prepare "cp $work/blank.img $work/a.img" \
    -n "qxpc copy -r ($name)" "taskset -c $core $qxpc --drive A=1.44M:$work/a.img copy -r $work/$dir 'A:\\'" \
    -n "mcopy -s ($name)" "taskset -c $core mcopy -s -i $work/a.img $work/$dir ::/" >&2
  report "$name" mcopy
}
run "tree of 200 files" tree
run "one 1.4 MB file" one
hyperfine --shell=none --warmup 3 --min-runs 20 --export-json "$results" \
  --prepare "cp $work/blank.img $work/a.img" \
  -n "qxpc copy -r from C:" "taskset -c $core $qxpc --drive C=$work/tree --drive A=1.44M:$work/a.img copy -r 'C:\\' 'A:\\'" \
  -n "mcopy -s" "taskset -c $core sh -c 'mcopy -s -i $work/a.img $work/tree/* ::/'" >/dev/null 2>&1
report "tree from a fixed disk C:" mcopy
mkdir empty
hyperfine --shell=none --warmup 3 --min-runs 30 --export-json "$results" \
  -n "qxpc dir (start-up)" "taskset -c $core $qxpc --drive C=$work/empty --drive A=1.44M:$work/blank.img dir 'A:\\'" \
  -n "mdir (start-up)" "taskset -c $core mdir -i $work/blank.img ::/" >/dev/null 2>&1
report "start-up (dir)" mdir
