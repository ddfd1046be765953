#!/usr/bin/env bash
# Whole-process timings of flopsave backing up into a hard-disk directory,
# against what a user would run instead, interleaved in rounds by
# bench/rounds.py (each row's ratio: min / median / max over the rounds):
#   50 MB in 2,000 files, compression off   vs  cp -a, cp -r, tar -cf
#   one 200 MB file, compression off        vs  cp
#   50 MB in 1,000 files of 50,000 bytes (larger than a cluster of the
#   target, so that they are compressed), compression on
#                                           vs  tar -cf - | compress -b12, and
#                                               as anchors tar with gzip -1,
#                                               lz4 and zstd -1 (sizes too)
#   10,000 small files, compression off     vs  cp -r, and against 1,000 of
#                                               them (time per file)
# Usage: backup_bench.sh FLOPSAVE [WORKDIR]
# BENCH_CPU (default 2): the core every command runs on, a pipeline's
# processes sharing it; BENCH_ROUNDS (3) and BENCH_RUNS (5) runs of each
# command a round; BENCH_JSON: where the figures also go.
set -euo pipefail
flopsave=$(realpath "$1")
here=$(realpath "$(dirname "$0")")
data=$here/../../data
work=${2:-$(mktemp -d)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
for tool in compress taskset python3 tar gzip; do
  command -v "$tool" >/dev/null || { echo "backup_bench: $tool is needed" >&2; exit 1; }
done
anchors=()
for tool in lz4 zstd; do
  if command -v "$tool" >/dev/null; then anchors+=("$tool"); else echo "backup_bench: no $tool, its row left out" >&2; fi
done

# tree DIR COUNT SIZE: COUNT files of SIZE bytes of text-like data under DIR/SRC.
tree() {
  mkdir -p "$1/SRC"
  python3 - "$1/SRC" "$2" "$3" <<'PY'
import os, random, sys
d, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9))) for _ in range(4000)]
for i in range(n):
    text = []
    length = 0
    while length < size:
        w = rnd.choice(words)
        text.append(w)
        length += len(w) + 1
    with open(os.path.join(d, 'F%05d.TXT' % i), 'w') as f:
        f.write(' '.join(text)[:size])
PY
}

# machine DIR: C: is DIR (sources and language file), D: an empty target DIR.t.
machine() {
  cp "$data/flopsave.LNG" "$data/flopsave.hlp" "$1/"
  mkdir -p "$1.t"
  cat >"$1.toml" <<TOML
dos = "5.0"
current = 'C:\\'
[drive.C]
kind = "fixed"
root = "$1"
[drive.D]
kind = "fixed"
root = "$1.t"
[console]
mode = "headless"
keys = "$1.keys"
TOML
}
keys_plain='<F3><F3><F9>BACK<Enter>C<Enter>C<Enter><Enter>'
keys_packed='<F7><F3><F3><F9>BACK<Enter>C<Enter>C<Enter><Enter>'

tree "$work/big" 2000 25000
machine "$work/big"
tree "$work/packed" 1000 50000
machine "$work/packed"
mkdir -p "$work/one/SRC"
head -c 200000000 /dev/urandom >"$work/one/SRC/BIG.DAT"
machine "$work/one"
for n in 1000 10000; do
  tree "$work/small$n" "$n" 200
  machine "$work/small$n"
done

python3 - "$work" "$flopsave" "$keys_plain" "$keys_packed" "${anchors[@]}" >"$work/rows.json" <<'PY'
import json, sys
work, flopsave, plain, packed = sys.argv[1:5]
anchors = sys.argv[5:]
def ours(tree, keys, what):
    return {"name": "flopsave (%s)" % what,
            "prepare": "rm -rf '%s/%s.t'/*; printf '%%s\\n' '%s' > '%s/%s.keys'" % (work, tree, keys, work, tree),
            "cmd": "cd '%s/%s' && QXPC='%s/%s.toml' '%s' 'C:\\SRC\\*.*' x" % (work, tree, work, tree, flopsave),
            "size": "%s/%s.t" % (work, tree)}
def peer(name, cmd, out):
    return {"name": name, "prepare": "rm -rf '%s'" % out, "cmd": cmd, "size": out}
off = lambda t: ours(t, plain, "compression off")
on = lambda t: ours(t, packed, "compression on")
w = work
rows = [
    {"row": "50 MB, 2,000 files", "ours": off("big"), "peer": peer("cp -a", "cp -a '%s/big/SRC' '%s/o'" % (w, w), w + "/o"), "goal": 1.15},
    {"row": "50 MB, 2,000 files", "ours": off("big"), "peer": peer("cp -r", "cp -r '%s/big/SRC' '%s/o'" % (w, w), w + "/o"), "goal": 1.25},
    {"row": "50 MB, 2,000 files", "ours": off("big"), "peer": peer("tar -cf", "tar -C '%s/big' -cf '%s/o' SRC" % (w, w), w + "/o"), "goal": 1.5},
    {"row": "one 200 MB file", "ours": off("one"), "peer": peer("cp", "cp '%s/one/SRC/BIG.DAT' '%s/o'" % (w, w), w + "/o"), "goal": 1.15},
    {"row": "50 MB, 1,000 files that compress", "ours": on("packed"),
     "peer": peer("tar | compress -b12", "tar -C '%s/packed' -cf - SRC | compress -b12 > '%s/o'" % (w, w), w + "/o")},
    {"row": "50 MB, 1,000 files that compress", "ours": on("packed"),
     "peer": peer("tar | gzip -1", "tar -C '%s/packed' -cf - SRC | gzip -1 > '%s/o'" % (w, w), w + "/o")},
]
for tool, level in (("lz4", "-1"), ("zstd", "-1")):
    if tool in anchors:
        rows.append({"row": "50 MB, 1,000 files that compress", "ours": on("packed"),
                     "peer": peer("tar | %s %s" % (tool, level),
                                  "tar -C '%s/packed' -cf - SRC | %s %s -q -c > '%s/o'" % (w, tool, level, w), w + "/o")})
rows += [
    {"row": "10,000 small files", "ours": off("small10000"), "peer": peer("cp -r", "cp -r '%s/small10000/SRC' '%s/o'" % (w, w), w + "/o"), "goal": 1.25},
    {"row": "time per file, 10,000 / 1,000 files", "ours": off("small10000"), "peer": off("small1000"), "scale": 10, "goal": 1.1},
]
json.dump(rows, sys.stdout)
PY
json_out=()
[ -n "${BENCH_JSON:-}" ] && json_out=(--json "$BENCH_JSON")
python3 "$here/../rounds.py" --cpu "${BENCH_CPU:-2}" --rounds "${BENCH_ROUNDS:-3}" --runs "${BENCH_RUNS:-5}" \
  "${json_out[@]}" "$work/rows.json"
