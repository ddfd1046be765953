#!/usr/bin/env python3
"""Whole processes against their peers, interleaved, in rounds.

Reads a list of rows (JSON, from a file or standard input), each
  {"row": "...", "ours": SIDE, "peer": SIDE, "goal": 1.15 (optional),
   "scale": 10 (optional: the ratio is divided by it, e.g. ten times the files)}
with SIDE = {"name": "...", "cmd": "...", "prepare": "..." (optional),
             "size": "path" (optional: bytes of that file or tree after the run)}.
Every round runs each row's two commands RUNS times each, alternately (ours
first, then the peer first), each command after its own prepare, and takes
the ratio of their median wall times; a round's ratio of a row is thus taken
within seconds, so a busy spell of the machine falls on both alike. Every
command runs as `taskset -c CPU sh -c CMD` (a pipeline's processes share the
core); the median time of `sh -c true` so run is taken off every time.
Prints, per row: the median times, the ratio's min / median / max over the
rounds, and whether the goal holds (median at most the goal, the worst round
within a tenth above it). --json FILE also writes the figures.
Usage: rounds.py [--rounds 3] [--runs 5] [--cpu 2] [--json OUT] [ROWS.json]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def timed(cmd, cpu):
    start = time.perf_counter()
    r = subprocess.run(["taskset", "-c", str(cpu), "sh", "-c", cmd],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("rounds: failed (%d): %s\n%s" % (r.returncode, cmd, r.stderr.decode(errors="replace")[-2000:]))
    return took


def prepare(side):
    if side.get("prepare"):
        subprocess.run(["sh", "-c", side["prepare"]], check=True)


def size_of(path):
    if os.path.isfile(path):
        return os.path.getsize(path)
    total = 0
    for d, _, files in os.walk(path):
        for f in files:
            total += os.path.getsize(os.path.join(d, f))
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rows", nargs="?")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpu", default="2")
    ap.add_argument("--json")
    a = ap.parse_args()
    rows = json.load(open(a.rows) if a.rows else sys.stdin)

    shell = statistics.median(timed("true", a.cpu) for _ in range(21))
    results = []
    for row in rows:
        ours, peer = row["ours"], row["peer"]
        for side in (ours, peer):  # one warm-up run each
            prepare(side)
            timed(side["cmd"], a.cpu)
        ratios, t_ours, t_peer = [], [], []
        for _ in range(a.rounds):
            o, p = [], []
            for i in range(a.runs):
                for side, out in ((ours, o), (peer, p)) if i % 2 == 0 else ((peer, p), (ours, o)):
                    prepare(side)
                    out.append(max(timed(side["cmd"], a.cpu) - shell, 1e-6))
            mo, mp = statistics.median(o), statistics.median(p)
            t_ours.append(mo), t_peer.append(mp), ratios.append(mo / (mp * row.get("scale", 1)))
        res = {"row": row["row"], "ours": ours["name"], "peer": peer["name"],
               "ours_s": statistics.median(t_ours), "peer_s": statistics.median(t_peer),
               "min": min(ratios), "median": statistics.median(ratios), "max": max(ratios),
               "rounds": ratios}
        for key, side in (("ours_bytes", ours), ("peer_bytes", peer)):
            if side.get("size"):
                res[key] = size_of(side["size"])
        if "goal" in row:
            g = row["goal"]
            res["goal"] = g
            res["met"] = res["median"] <= g and res["max"] <= g * 1.1
        results.append(res)
        line = "%-44s %-26s %8.1f ms  %-26s %8.1f ms  ratio min %.2f median %.2f max %.2f" % (
            row["row"], ours["name"], res["ours_s"] * 1e3, peer["name"], res["peer_s"] * 1e3,
            res["min"], res["median"], res["max"])
        if "goal" in res:
            line += "  goal %.2f: %s" % (res["goal"], "met" if res["met"] else "NOT met")
        if "ours_bytes" in res or "peer_bytes" in res:
            line += "  bytes %s / %s" % (res.get("ours_bytes", "-"), res.get("peer_bytes", "-"))
        print(line, flush=True)
    if a.json:
        json.dump({"rounds": a.rounds, "runs": a.runs, "cpu": a.cpu, "load": os.getloadavg(),
                   "results": results}, open(a.json, "w"), indent=1)


if __name__ == "__main__":
    main()
