#!/usr/bin/env python3
"""Scale of whole runs: N files of 100 MB in all backed up by flopsave from a
script into a hard-disk directory and restored by flopload, each a separate
process; wall time, time per file and per MB, and the child's peak memory
(getrusage), beside `cp -r` and `tar` of the same tree on the same disk.

  suite_bench.py --build BUILD [--files 1000 10000] [--mb 100] [--compress on] [--rounds 3]

Each count of files is run in ROUNDS rounds, each on a fresh tree, the peers
right after the programs; the ratios' min / median / max over the rounds end
each count. A benchmark, not a test: it prints figures and checks only that
the restored tree equals the source."""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "suite"))
import qxrun  # noqa: E402

MAX_INCLUDES = 25                   # a script holds at most 25 includes
WORDS = [b"floppy", b"backup", b"sector", b"cluster", b"restore", b"disk", b"\r\n"]


def make_source(root, files, total):
    """`files` files in up to 20 directories, sizes around total/files, half
    of them text (compressible), half random."""
    rng = random.Random(files)
    ndirs = min(20, max(1, files // 50))
    dirs = [f"D{i:02d}" for i in range(ndirs)]
    for d in dirs:
        os.makedirs(os.path.join(root, d))
    mean = total // files
    text = b" ".join(rng.choice(WORDS) for _ in range(mean // 5 + 2000))
    noise = rng.randbytes(2 * mean + 4096)
    for i in range(files):
        size = rng.randint(mean // 2, mean * 3 // 2)
        src = text if i % 2 == 0 else noise
        off = rng.randrange(0, max(1, len(src) - size))
        data = (src * (size // max(1, len(src)) + 2))[off:off + size]
        with open(os.path.join(root, dirs[i % ndirs], f"F{i:05d}.DAT"), "wb") as f:
            f.write(data)
    return dirs


def timed(cmd, cwd=None, env=None):
    """Wall time and peak resident memory (KiB) of one command, measured by
    /usr/bin/time so that the figure is the command's own, not this script's
    at the fork."""
    fd, out = tempfile.mkstemp(prefix="qx-time-")
    os.close(fd)
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + cmd, cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    with open(out) as f:
        lines = f.read().split()
    os.remove(out)
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return wall, rss, proc.returncode, proc.stderr.decode(errors="replace")


def run_suite(work, progs, dirs, compress, capacity="1G", floppy=False, disks=0):
    e = qxrun.work_drive(work)
    target = ["/BA:", "/S1.4M", "/FALL", "/EALL"] if floppy else ["/BD:\\SET\\"]
    script = target + ["/C" + ("ON" if compress else "OFF"), "/NON"]
    script += [f"/IC:\\{d}\\*.*" for d in dirs[:MAX_INCLUDES]]
    with open(os.path.join(e, "B.SCR"), "w", newline="\r\n") as f:
        f.write("\n".join(script) + "\n")
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", capacity), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    keys = "CC" + "<next A:>C" * disks + "<Enter>" if floppy else "<Enter>"
    m = qxrun.write_machine(work, drives, keys, name="save.toml")
    env = qxrun.child_env({"QXPC": m})
    save = timed([progs.flopsave, "E:\\B.SCR", "S"], cwd=work, env=env)
    drives["C"] = ("fixed", "r")
    keys = "C" + "<next A:>C" * disks + "<Enter>" if floppy else "C<Enter>"
    m = qxrun.write_machine(work, drives, keys, name="load.toml")
    env = qxrun.child_env({"QXPC": m})
    load = timed([progs.flopload] + (["/NON"] if floppy else ["D:\\SET\\", "/NON"]), cwd=work, env=env)
    return save, load


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.diff_files or cmp.funny_files:
        return False
    for sub in cmp.common_dirs:
        if not same_tree(os.path.join(a, sub), os.path.join(b, sub)):
            return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    return not mismatch and not errors


def one_round(a, progs, n, total):
    """One run of every step on a fresh tree of n files; the ratios."""
    work = os.path.abspath(tempfile.mkdtemp(prefix="qx-bench-", dir=a.work))
    try:
        dirs = make_source(os.path.join(work, "c"), n, total)
        (save, load) = run_suite(work, progs, dirs, a.compress == "on", a.capacity, a.floppies,
                                 disks=total // 1_000_000 + 20)
        if save[2] != 0 or load[2] != 0:
            print(f"runs failed: flopsave {save[2]} {save[3].strip()}, flopload {load[2]} {load[3].strip()}")
            sys.exit(1)
        if not same_tree(os.path.join(work, "c"), os.path.join(work, "r")):
            print("the restored tree differs from the source")
            sys.exit(1)
        cp = timed(["cp", "-r", os.path.join(work, "c"), os.path.join(work, "cp")])
        tar = timed(["tar", "-cf", os.path.join(work, "c.tar"), "-C", work, "c"])
        tarz = timed(["tar", "-cZf", os.path.join(work, "c.tar.Z"), "-C", work, "c"]) \
            if shutil.which("compress") else None
        untar_dir = os.path.join(work, "untar")
        os.makedirs(untar_dir)
        untar = timed(["tar", "-xf", os.path.join(work, "c.tar"), "-C", untar_dir])
        mb = total / 1_000_000
        rows = [("flopsave", save), ("flopload", load), ("cp -r", cp), ("tar -c", tar), ("tar -x", untar)]
        if tarz:
            rows.append(("tar -cZ (compress)", tarz))
        for name, (wall, rss, _, _) in rows:
            print(f"{n:>6} {name:<18} {wall:>8.2f} {wall * 1000 / n:>8.3f} {wall / mb:>7.3f} {rss / 1024:>8.1f}")
        ratios = {"flopsave / cp -r": save[0] / cp[0], "flopload / tar -x": load[0] / untar[0]}
        if tarz:
            ratios["flopsave / tar -cZ"] = save[0] / tarz[0]
        print(f"{n:>6} ratios: " + ", ".join(f"{k} {v:.2f}" for k, v in ratios.items()), flush=True)
        return ratios
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--files", type=int, nargs="+", default=[1000, 10000])
    ap.add_argument("--mb", type=int, default=100)
    ap.add_argument("--compress", default="on", choices=("on", "off"))
    ap.add_argument("--capacity", default="1G",
                    help="capacity of the set's drive (DOS-sized clusters); '' for the host's free space")
    ap.add_argument("--floppies", action="store_true", help="onto the 1.44M magazine instead of a directory")
    ap.add_argument("--work", help="a folder on the disk to measure (default: a temporary one)")
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    os.environ["TZ"] = "UTC"
    progs = qxrun.Programs(a.build)
    total = a.mb * 1_000_000
    print(f"{'files':>6} {'step':<18} {'wall s':>8} {'ms/file':>8} {'s/MB':>7} {'peak MB':>8}")
    for n in a.files:
        ratios = {}
        for _ in range(a.rounds):
            for k, v in one_round(a, progs, n, total).items():
                ratios.setdefault(k, []).append(v)
        print(f"{n:>6} over {a.rounds} rounds: " + ", ".join(
            f"{k} min {min(v):.2f} median {statistics.median(v):.2f} max {max(v):.2f}" for k, v in ratios.items()),
            flush=True)


if __name__ == "__main__":
    main()
