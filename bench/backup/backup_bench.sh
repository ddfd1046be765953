#!/usr/bin/env bash
# Whole-process timings of flopsave backing up into a hard-disk directory,
# against what a user would run instead, in one hyperfine run each so the
# ratios come from the same machine state:
#   50 MB in 2,000 files, compression off   vs  cp -r
#   the same, compression on                vs  tar -cf - | compress -b12
#   1,000 and 10,000 small files, compression off: the time per file must not
#   grow with the count.
# Usage: backup_bench.sh FLOPSAVE [WORKDIR]
# BENCH_FILES (default 2000, of 25,000 bytes each) and BENCH_SMALL (default
# "1000 10000") make the trees smaller for a quick look. Every command runs
# pinned to core BENCH_CPU (default 2), a pipeline's processes sharing it;
# BENCH_RUNS (default 3) runs of each.
set -euo pipefail
flopsave=$(realpath "$1")
data=$(realpath "$(dirname "$0")/../../data")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
command -v compress >/dev/null || { echo "compress (ncompress) is needed" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is needed" >&2; exit 1; }
cpu=${BENCH_CPU:-2}
runs=${BENCH_RUNS:-3}
pin="taskset -c $cpu"

# tree DIR COUNT SIZE: COUNT files of SIZE bytes of text-like data under DIR\SRC.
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

# machine DIR: C: is DIR (sources and language file), D: an empty target.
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
prep() { echo "rm -rf '$1.t'/* '$2'; printf '%s\n' '$3' > '$1.keys'"; }

files=${BENCH_FILES:-2000}
small=(${BENCH_SMALL:-1000 10000})
tree "$work/big" "$files" 25000
machine "$work/big"
hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/plain.md" \
  --prepare "$(prep "$work/big" "$work/cp" "$keys_plain")" \
  -n "flopsave (compression off)" "cd '$work/big' && QXPC='$work/big.toml' $pin '$flopsave' 'C:\\SRC\\*.*' x" \
  -n "cp -r" "$pin cp -r '$work/big/SRC' '$work/cp'"
hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/packed.md" \
  --prepare "$(prep "$work/big" "$work/tar.Z" "$keys_packed")" \
  -n "flopsave (compression on)" "cd '$work/big' && QXPC='$work/big.toml' $pin '$flopsave' 'C:\\SRC\\*.*' x" \
  -n "tar | compress -b12" "$pin sh -c \"tar -C '$work/big' -cf - SRC | compress -b12 > '$work/tar.Z'\""

for n in "${small[@]}"; do
  tree "$work/small$n" "$n" 200
  machine "$work/small$n"
done
a=${small[0]} b=${small[1]}
hyperfine --runs "$runs" --export-markdown "$work/small.md" \
  --prepare "rm -rf '$work/small$a.t'/* '$work/small$b.t'/*; printf '%s\n' '$keys_plain' > '$work/small$a.keys'; cp '$work/small$a.keys' '$work/small$b.keys'" \
  -n "$a small files" "cd '$work/small$a' && QXPC='$work/small$a.toml' $pin '$flopsave' 'C:\\SRC\\*.*' x" \
  -n "$b small files" "cd '$work/small$b' && QXPC='$work/small$b.toml' $pin '$flopsave' 'C:\\SRC\\*.*' x"
echo "time per file: divide each mean by its count; the goal is the same figure for both."
cat "$work/plain.md" "$work/packed.md" "$work/small.md"
