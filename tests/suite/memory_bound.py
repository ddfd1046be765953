#!/usr/bin/env python3
"""Peak memory of flopsave and flopload is bounded by the largest directory of
a run, not by the number of files: a hard-disk backup and its restore of a
tree of 2 directories and of one of 24 directories (the same 300 small files
in each) must peak within a small margin of each other. Memory is the peak
resident size of each process as GNU time reports it.

  memory_bound.py --build BUILD"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qxrun  # noqa: E402

PER_DIR = 300
MANY = 24        # directories of the large tree (a script takes 25 includes)
TIME = "/usr/bin/time"
MARGIN_KB = 1024  # what 22 more directories of 300 files may add at most


def peak_kb(run, argv, machine):
    """The program's peak resident size in KB, by GNU time (which execs it
    from a small process of its own, so nothing of this script is counted)."""
    if not os.path.exists(TIME):
        raise SystemExit(f"FAIL: {TIME} (Debian package time) is needed by this test")
    out = os.path.join(run, "peak.txt")
    # Under AddressSanitizer freed memory waits in a quarantine of up to
    # 256 MB before it is used again, which would count as growth: none.
    asan = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
    proc = subprocess.run([TIME, "-f", "%M", "-o", out] + argv, cwd=run,
                          env=qxrun.child_env({"QXPC": machine, "ASAN_OPTIONS": asan}),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if proc.returncode != 0:
        raise SystemExit(f"FAIL: {argv[0]} exit {proc.returncode} in {run}")
    with open(out) as f:
        return int(f.read().split()[-1])


def peaks(base, progs, dirs):
    run = os.path.join(base, f"dirs{dirs}")
    os.makedirs(run)
    qxrun.work_drive(run)
    for d in range(dirs):
        path = os.path.join(run, "c", f"D{d}")
        os.makedirs(path)
        for i in range(PER_DIR):
            with open(os.path.join(path, f"F{i}.TXT"), "wb") as f:
                f.write(b"%d %d\r\n" % (d, i))
    script = ["/BD:\\SET\\", "/COFF", "/NON"] + [f"/IC:\\D{d}\\*.*" for d in range(dirs)]
    with open(os.path.join(run, "e", "RT.SCR"), "w", newline="") as f:
        f.write("\r\n".join(script) + "\r\n")
    m = qxrun.write_machine(run, {"C": ("fixed", "c"), "D": ("fixed", "d"), "E": ("fixed", "e")}, "<Enter>",
                            name="save.toml")
    save = peak_kb(run, [progs.flopsave, "E:\\RT.SCR", "S"], m)
    m = qxrun.write_machine(run, {"C": ("fixed", "r"), "D": ("fixed", "d"), "E": ("fixed", "e")}, "C<Enter>",
                            name="load.toml")
    load = peak_kb(run, [progs.flopload, "D:\\SET\\", "/NON"], m)
    restored = sum(len(files) for _, _, files in os.walk(os.path.join(run, "r")))
    if restored != dirs * PER_DIR:
        raise SystemExit(f"FAIL: {restored} files restored of {dirs * PER_DIR}")
    return save, load


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    a = ap.parse_args()
    progs = qxrun.Programs(a.build)
    # A sanitizer's allocator adds its own bookkeeping to every allocation.
    margin = MARGIN_KB
    cache = os.path.join(a.build, "CMakeCache.txt")
    if os.path.exists(cache) and "QX_SANITIZE:BOOL=ON" in open(cache).read():
        margin *= 2
    base = tempfile.mkdtemp(prefix="qx-memory-")
    try:
        small = peaks(base, progs, 2)
        large = peaks(base, progs, MANY)
    finally:
        shutil.rmtree(base)
    bad = False
    for name, s, l in (("flopsave", small[0], large[0]), ("flopload", small[1], large[1])):
        print(f"{name}: peak {s} KB for {2 * PER_DIR} files, {l} KB for {MANY * PER_DIR}")
        if l - s > margin:
            print(f"FAIL: {name} grows by {l - s} KB with the number of files")
            bad = True
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
