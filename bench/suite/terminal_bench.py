#!/usr/bin/env python3
"""The terminal's cost: one scripted backup of a tree (default 100 MB, 1,000
files) into a hard-disk directory, run headless and then in a terminal under
tmux, each to the end report; prints both times and their ratio (the goal:
the terminal at most 10 % slower).

  terminal_bench.py --build BUILD [--files 1000] [--mb 100] [--runs 3]"""
import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "suite"))
sys.path.insert(0, HERE)
import qxrun  # noqa: E402
import suite_bench  # noqa: E402
from terminal_suite import Tmux, write_terminal_machine  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--mb", type=int, default=100)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work")
    a = ap.parse_args()
    os.environ["TZ"] = "UTC"
    progs = qxrun.Programs(a.build)
    work = os.path.abspath(tempfile.mkdtemp(prefix="qx-tbench-", dir=a.work))
    try:
        dirs = suite_bench.make_source(os.path.join(work, "c"), a.files, a.mb * 1_000_000)
        e = qxrun.work_drive(work)
        script = ["/BD:\\SET\\", "/CON", "/NON"] + [f"/IC:\\{d}\\*.*" for d in dirs]
        with open(os.path.join(e, "B.SCR"), "w", newline="\r\n") as f:
            f.write("\n".join(script) + "\n")
        drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "1G"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
        heads, terms = [], []
        for _ in range(a.runs):
            shutil.rmtree(os.path.join(work, "d"), ignore_errors=True)
            m = qxrun.write_machine(work, drives, "<Enter>", name="head.toml")
            wall, _, code, err = suite_bench.timed([progs.flopsave, "E:\\B.SCR", "S"], cwd=work,
                                                   env=qxrun.child_env({"QXPC": m}))
            if code != 0:
                sys.exit(f"headless run failed ({code}): {err}")
            heads.append(wall)
            shutil.rmtree(os.path.join(work, "d"), ignore_errors=True)
            m = write_terminal_machine(work, drives, "term.toml")
            t = Tmux(work)
            try:
                start = time.perf_counter()
                t.start(m, progs.flopsave, ["E:\\B.SCR", "S"])
                t.await_text("without errors", "terminal run", tries=20 * 600)
                t.keys("Enter")
                t.await_text("EXIT 0", "terminal run exit")
                terms.append(time.perf_counter() - start)
            finally:
                t.stop()
        h, tt = min(heads), min(terms)
        print(f"{a.files} files, {a.mb} MB, best of {a.runs}: headless {h:.2f} s, terminal under tmux {tt:.2f} s,"
              f" terminal/headless {tt / h:.3f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
