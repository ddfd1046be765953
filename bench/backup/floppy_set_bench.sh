#!/usr/bin/env bash
# Usage: floppy_set_bench.sh FLOPSAVE DATA_DIR
# 5 MB of files (40 of 100 to 150 KB in one directory) onto 1.44M disks:
#   flopsave-blank   the program as a user runs it: blank disks formatted
#                    (answer 2), written, labelled, verify on
#   flopsave-ready   the same onto disks this program formatted before (label
#                    and write only): the difference is the formatting
#   mformat+mcopy    four images made by mformat and filled by mcopy with the
#                    same files, ten to a disk
# Each ratio: min / median / max over BENCH_ROUNDS rounds (default 3) of
# BENCH_RUNS runs of each command (default 11), interleaved, on core BENCH_CPU.
set -euo pipefail
flopsave=$(realpath "$1")
data=$(realpath "$2")
here=$(realpath "$(dirname "$0")")
command -v taskset >/dev/null || { echo "taskset is needed"; exit 1; }
command -v mformat >/dev/null || { echo "mtools is needed"; exit 1; }
work=$(mktemp -d /tmp/qx-set-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p c/TREE mag ready
cp "$data/flopsave.LNG" "$data/flopsave.hlp" c/
python3 - <<'PY'
import os, random
r = random.Random(7)
for d in range(4):
    for i in range(10):
        n = r.randrange(100_000, 150_000)
        with open(f"c/TREE/F{d}{i}.DAT", "wb") as f:
            f.write(bytes(r.getrandbits(8) for _ in range(n)))
PY
du -sb c/TREE
cat > qxpc.toml <<'TOML'
dos = "5.0"
clock = "1992-12-20T03:12:45"
current = 'C:\'
[drive.C]
kind = "fixed"
root = "c"
[drive.A]
kind = "1.44M"
disks = "mag"
[console]
mode = "headless"
keys = "run.keys"
TOML
# Keys: options, the path, the count, disk 1 and the format answer, then the
# next disks, the end box. A first run, with disks to spare (five are enough
# for 5 MB), finds how many the set takes; the timed runs are then given the
# disks the program asks for, as a user would, and no blank one beyond.
keys='CC:\TREE\*.*<Enter>C'
printf '%s' "${keys}C2<next A:>C<next A:>C<next A:>C<next A:>C<Enter><Enter>" > run.keys
printf 'transcript = "first.screens"\n' >> qxpc.toml
QXPC=qxpc.toml "$flopsave" >/dev/null 2>&1 || { echo "the first run failed:"; tail -30 first.screens; exit 1; }
sed -i '$d' qxpc.toml
for f in mag/*.img; do [ -s "$f" ] || rm -f "$f" "$f.meta"; done  # a blank disk the set did not need
n=$(ls mag/*.img | wc -l)
echo "a run uses $n disks"
next=$(for i in $(seq 2 "$n"); do printf '%s' '<next A:>C'; done)
printf '%s' "${keys}C2${next}<Enter><Enter>" > blank.keys
printf '%s' "${keys}C${next}<Enter><Enter>" > ready.keys
# Disks formatted by this program once, kept to start every ready run from.
for f in mag/*.img; do
  MTOOLS_SKIP_CHECK=1 mdeltree -i "$f" ::/C >/dev/null 2>&1 || true
  MTOOLS_SKIP_CHECK=1 mdel -i "$f" '::/BACKUPKZ.{@}' >/dev/null 2>&1 || true
done
cp mag/* ready/
# Both kinds of run once more, checked before they are timed.
for kind in blank ready; do
  rm -rf mag && if [ $kind = blank ]; then mkdir mag; else cp -r ready mag; fi
  cp $kind.keys run.keys
  QXPC=qxpc.toml "$flopsave" >/dev/null 2>&1 || { echo "a $kind run failed"; exit 1; }
  [ "$(ls mag/*.img | wc -l)" = "$n" ] || { echo "a $kind run left $(ls mag/*.img | wc -l) disks, not $n"; exit 1; }
done
# mcopy: the same files, ten to a disk (F0?.DAT on the first, and so on).
# Interleaved rounds (bench/rounds.py), every command on core BENCH_CPU.
python3 - "$work" "$flopsave" >rows.json <<'PY'
import json, sys
w, flopsave = sys.argv[1:3]
mcopy = {"name": "mformat + mcopy", "prepare": "cd '%s' && rm -f m*.img" % w,
         "cmd": "cd '%s' && for d in 0 1 2 3; do MTOOLS_SKIP_CHECK=1 mformat -C -f 1440 -i m$d.img :: && "
                "MTOOLS_SKIP_CHECK=1 mcopy -i m$d.img c/TREE/F$d?.DAT ::/; done" % w}
def ours(kind, fresh):
    return {"name": "flopsave (%s)" % kind, "prepare": "cd '%s' && rm -rf mag && %s && cp %s.keys run.keys" % (w, fresh, kind),
            "cmd": "cd '%s' && QXPC=qxpc.toml '%s'" % (w, flopsave)}
json.dump([
    {"row": "5 MB onto blank 1.44M disks", "ours": ours("blank", "mkdir mag"), "peer": mcopy, "goal": 1.0},
    {"row": "5 MB onto disks formatted before", "ours": ours("ready", "cp -r ready mag"), "peer": mcopy},
], sys.stdout)
PY
json_out=()
[ -n "${BENCH_JSON:-}" ] && json_out=(--json "$BENCH_JSON")
python3 "$here/../rounds.py" --cpu "${BENCH_CPU:-2}" --rounds "${BENCH_ROUNDS:-3}" --runs "${BENCH_RUNS:-11}" \
  "${json_out[@]}" rows.json
