#!/usr/bin/env python3
"""Kill at every write: a run of flopsave or flopload is made once with the
preload library libqx_crashpoint.so counting its host writes (the images,
sidecars, set files, restored files and the log below the run folder), then
made again from the same start for every k, killed with SIGKILL just before
write k; after each kill the invariants of the scenario are checked.

  crash_runs.py --build BUILD SCENARIO [--sample N | --edges N] [--seed S] [--jobs J] [--long] [--keep]

Scenarios: hd_backup (a hard-disk backup over an older set), floppy_backup
(a set over three 360K disks, 1.44M with --long), restore_over (a restore
over existing files) and restore_empty (a floppy set restored into an empty
drive). Without --sample or --edges every k is tried; --sample N draws N
values of k by the seed (every k when there are fewer); --edges N takes every
write but the stores into a mapped image, and the first and last N stores of
each run of them into consecutive pages. --long makes every set larger, for
the long run by hand (docs/reliability.md). The invariants:

  previous-set   a set made before the run still extracts whole
  finished-file  every file the cut run had finished extracts whole
  header         a hard-disk set's header, once written, is a whole record
                 that a restore accepts, and without the last-disk mark
                 until the run has ended; a floppy set that is marked
                 complete is whole
  old-file-lost  a restore leaves every file of the user under its real name
  cut-file       and whole: the old one or the new one (a file that was not
                 there: the new one, or none); a kill between the delete of
                 the old file and the rename of the new one into place (DOS
                 has no rename over a file) may leave the new one whole as
                 TMPn.$$$ beside it, which the next run must name in its log
  source-set     a restore leaves the set it reads whole
  claimed-whole  qxtool extract of the cut set takes no file for whole that
                 is not
  logged-whole   the cut run's log says no file is stored or restored that
                 is not whole
  next-run       the same run made again after the kill succeeds, and its
                 result is whole

A fault listed in KNOWN for a scenario is a fault of the programs that is
known and not yet mended: its violations are counted and printed, not failed;
when a known fault no longer occurs at all, the run fails so that its mark is
taken away. The exit status is 0 when every kill held every invariant not
marked known."""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qxrun  # noqa: E402
import roundtrip  # noqa: E402

# Faults the harness finds that are not mended yet, by scenario and invariant.
KNOWN = {
    ("hd_backup", "claimed-whole"):
        "a hard-disk set keeps no size or end of a stored file: the file a kill cut (0 bytes while its "
        "data is gathered, or a N.{hh whose header was not yet written) is listed and extracted as whole",
}


def expect(found, cond, invariant, text):
    """Notes a broken invariant in `found` and goes on: a kill is judged by
    every invariant, so that a known fault hides no other."""
    if not cond:
        found.append((invariant, text))
    return bool(cond)


def content(seed, n, size, text):
    rng = random.Random(seed * 1000 + n)
    if text:
        words = [b"backup", b"floppy", b"disk", b"set", b"header", b"restore", b"file", b"kill"]
        out = b" ".join(rng.choice(words) for _ in range(size // 4))
        return out[:size]
    return rng.randbytes(size)


def put_files(folder, table):
    os.makedirs(folder, exist_ok=True)
    for name, data in table.items():
        path = os.path.join(folder, *name.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def tree(folder):
    """Every file below folder: DOS path -> bytes."""
    out = {}
    for base, _, files in os.walk(folder):
        for name in files:
            p = os.path.join(base, name)
            with open(p, "rb") as f:
                out[os.path.relpath(p, folder).replace(os.sep, "\\")] = f.read()
    return out


def claimed_whole(out):
    """The files qxtool extract names as whole: C:\\NAME -> NAME."""
    return [m.group(1) for m in re.finditer(r"^  whole[* ] C:\\(\S+) \(\d+ bytes\)$", out, re.M)]


def logged_done(work, log, verbs, start):
    """The files the cut run's log says it finished (a line "Verb  C:\\NAME
    ..." past the `start` bytes the log held before it), before any other run
    writes to the log."""
    path = os.path.join(work, "e", log)
    text = open(path, "rb").read()[start:].decode("cp437") if os.path.exists(path) else ""
    return [m.group(2) for m in re.finditer(r"^(%s) +C:\\(\S+) " % "|".join(verbs), text, re.M)]


class Scenario:
    """A start state in `base`, the run to cut, and its checks. Paths in
    the machine files are relative, so a copy of base runs anywhere."""
    keys = "<Enter>"

    def __init__(self, progs, seed, long=False):
        self.progs = progs
        self.seed = seed
        self.long = long  # the long run's larger set
        self.kind = "1.44M" if long else "360K"  # the floppies: three of them
        self.piece = 760000 if long else 190000  # four files of this size fill them

    def run(self, work, env=None):
        raise NotImplementedError

    def check(self, work, k, ref, found):
        raise NotImplementedError

    def extract(self, sources, work, name):
        out = os.path.join(work, name)
        shutil.rmtree(out, ignore_errors=True)
        r = subprocess.run([self.progs.qxtool, "extract"] + sources + ["--to", out],
                           capture_output=True, text=True, env=qxrun.child_env())
        got = tree(os.path.join(out, "C")) if os.path.isdir(os.path.join(out, "C")) else {}
        return got, r.stdout + r.stderr


# ------------------------------------------------------------------ backups

def backup_machine(work, target, keys, name="save.toml"):
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"),
              "A": (target if target != "hd" else "1.44M", "a")}
    return qxrun.write_machine(work, drives, keys, name=name)


def run_backup(progs, work, script, keys, target, env):
    with open(os.path.join(work, "e", "RT.SCR"), "wb") as f:
        f.write(script.encode())
    m = backup_machine(work, target, keys)
    return run_with(work, progs.flopsave, ["E:\\RT.SCR", "S"], m, env)


def run_with(work, program, args, machine, env):
    """qxrun.run_program with the preload's variables: the status and stderr."""
    res = qxrun.run_program(work, program, args, machine, None, env=env)
    return res.status, res.stderr


def made_sets(progs, base, files, runs):
    """The start of a scenario in `base`: the work drive, `files` on C:, the
    sets made from them by `runs` (script, keys, target), then C: emptied."""
    qxrun.work_drive(base)
    put_files(os.path.join(base, "c"), files)
    for script, keys, target in runs:
        st, err = run_backup(progs, base, script, keys, target, None)
        if st != 0:
            raise SystemExit(f"a set of the start was not made ({script!r}): exit {st} {err}")
    shutil.rmtree(os.path.join(base, "c"))


class HdBackup(Scenario):
    """Six files (forty with --long), three with DOS attributes, compressed where it pays, into D:\\SET\\, which holds the
    set of an earlier run (the run deletes it when asked: C); beside it
    D:\\OLD\\, another earlier set, which nothing may touch."""
    def __init__(self, progs, seed, long=False):
        super().__init__(progs, seed, long)
        self.new = {f"F{i}.{'TXT' if i % 2 else 'DAT'}": content(seed, i, 9000 + 7000 * (i % 6), i % 2 == 1)
                    for i in range(40 if long else 6)}
        self.old = {name: content(seed + 1, i, 5000 + 3000 * i, True) for i, name in enumerate(self.new)}

    def script(self, target_dir):
        return f"/BD:\\{target_dir}\\\r\n/CON\r\n/EALL\r\n/NON\r\n/IC:\\*.*\r\n"

    # Sources with DOS attributes, which the set's files keep: read-only,
    # hidden and read-only, hidden (the next run must delete them all).
    attrs = {"F0.DAT": 0x21, "F2.DAT": 0x23, "F4.DAT": 0x22}

    def prepare(self, base):
        made_sets(self.progs, base, self.old, [(self.script(d), "C<Enter>", "hd") for d in ("OLD", "SET")])
        put_files(os.path.join(base, "c"), self.new)
        for name, attr in self.attrs.items():
            os.setxattr(os.path.join(base, "c", name), "user.DOSATTRIB", b"0x%02x" % attr)

    def run(self, work, env=None):
        return run_backup(self.progs, work, self.script("SET"), "C<Enter>", "hd", env)

    def stored(self, path):
        """The source name of a stored path d/SET/C/NAME.EXT or NAME.{hh."""
        base = os.path.basename(path)
        stem = base.split(".")[0]
        for name in self.new:
            if name.split(".")[0] == stem:
                return name
        return None

    def learn(self, trace):
        """From the counting run: the write after which each file is finished
        (the first write of the next file, or the end of the run), and the
        first and last writes of the set header."""
        first_of = {}
        header = [i for i, (_, p) in enumerate(trace, 1) if p == "d/SET/BACKUPKZ.{@}" and _ == "pwrite"]
        for i, (kind, path) in enumerate(trace, 1):
            if path.startswith("d/SET/C/") and kind == "open":  # not the old set's deletion
                n = self.stored(path)
                if n and n not in first_of:
                    first_of[n] = i
        order = sorted(first_of, key=first_of.get)
        done = {}
        for j, n in enumerate(order):
            done[n] = first_of[order[j + 1]] if j + 1 < len(order) else header[-1] + 1
        return {"done": done, "header_first": header[0], "header_last": header[-1]}

    def check(self, work, k, ref, found):
        got, out = self.extract([os.path.join(work, "d", "OLD")], work, "x-old")
        expect(found, got == self.old, "previous-set", "D:\\OLD\\ does not extract whole: " + out)
        hdr = os.path.join(work, "d", "SET", "BACKUPKZ.{@}")
        if k > ref["header_first"]:
            size = os.path.getsize(hdr) if os.path.exists(hdr) else None
            expect(found, size == 397, "header", f"the set header is {size} bytes")
            r = subprocess.run([self.progs.qxtool, "header", hdr], capture_output=True, text=True)
            expect(found, r.returncode == 0, "header",
                   "the set header is not accepted: " + r.stdout)
            status = [line for line in r.stdout.splitlines() if line.startswith("status")]
            last = status and int(status[0].split()[1]) & 8
            expect(found, not last or k > ref["header_last"], "header",
                   "the set cut short is marked complete: " + (status[0] if status else ""))
        finished = [n for n, at in ref["done"].items() if at < k]
        got, out = self.extract([os.path.join(work, "d", "SET")], work, "x-set")
        for n in finished:
            expect(found, got.get(n) == self.new[n], "finished-file", f"{n}, finished, does not extract whole:\n" + out)
        # The file the run was cutting may be there, but never as whole.
        # (Until the old set is deleted, its files are the set's.)
        for n in claimed_whole(out):
            expect(found, got.get(n) in (self.new.get(n), self.old.get(n)), "claimed-whole",
                   f"{n} is taken for whole by qxtool extract, {len(got.get(n, b''))} of {len(self.new.get(n, b''))} bytes:\n" + out)
        for n in logged_done(work, "FLOPSAVE.MSG", ("Stored", "Compressed"), self.log_start):
            expect(found, got.get(n) == self.new.get(n), "logged-whole", f"the log has {n} stored, which does not extract whole")
        st, err = self.run(work)
        expect(found, st == 0, "next-run", f"the next backup exits {st} {err}")
        got, out = self.extract([os.path.join(work, "d", "SET")], work, "x-next")
        expect(found, got == self.new, "next-run", "the next backup's set does not extract whole:\n" + out)


class FloppyBackup(Scenario):
    """Five files, compression on, over three 360K disks (1.44M with --long) from an empty
    magazine (every disk formatted by the run), two of them split; an
    earlier set in D:\\OLD\\ which nothing may touch."""
    keys = "CC" + "<next A:>C" * 8 + "<Enter>"

    def __init__(self, progs, seed, long=False):
        super().__init__(progs, seed, long)
        self.new = {f"F{i}.DAT": content(seed, i, self.piece, False) for i in range(4)}
        self.new["T.TXT"] = content(seed, 9, 60000, True)
        self.old = {"OLD.TXT": content(seed + 1, 0, 20000, True)}

    def prepare(self, base):
        made_sets(self.progs, base, self.old, [("/BD:\\OLD\\\r\n/CON\r\n/NON\r\n/IC:\\*.*\r\n", "<Enter>", "hd")])
        put_files(os.path.join(base, "c"), self.new)

    def script(self):
        return roundtrip.make_script(self.kind, True, [("C", "")])

    def run(self, work, env=None):
        return run_backup(self.progs, work, self.script(), self.keys, self.kind, env)

    def images(self, work):
        mag = os.path.join(work, "a")
        return [os.path.join(mag, n) for n in sorted(os.listdir(mag)) if n.endswith(".img")] \
            if os.path.isdir(mag) else []

    def learn(self, trace, log):
        """The disk each file ends on, from the counting run's log (a file's
        line is written once it is whole, on the disk it ends on), and the
        first write of each disk's image: a file is finished once the run
        has gone on to the disk after the one it ends on."""
        disk, ends = 0, {}
        for line in log.splitlines():
            if line.startswith("Disk ") and " is ready" in line:
                disk = int(line.split()[1])
            elif line.startswith("Stored ") or line.startswith("Compressed "):
                ends[line.split()[1].split("\\")[-1]] = disk
        first = {}
        for i, (_, path) in enumerate(trace, 1):
            if path.startswith("a/disk") and path[6:9].isdigit():
                first.setdefault(int(path[6:9]), i)
        end = max(i for i, (_, p) in enumerate(trace, 1) if p == "e/FLOPSAVE.MSG")
        done = {n: first.get(d + 1, end) for n, d in ends.items()}
        if set(done) != set(self.new):
            raise SystemExit(f"the counting run's log names {sorted(done)}, not {sorted(self.new)}")
        return {"done": done}

    def check(self, work, k, ref, found):
        got, out = self.extract([os.path.join(work, "d", "OLD")], work, "x-old")
        expect(found, got == self.old, "previous-set", "D:\\OLD\\ does not extract whole: " + out)
        finished = [n for n, at in ref["done"].items() if at < k]
        got, out = self.extract(self.images(work), work, "x-set")
        # A set whose last disk carries the end mark is complete: all of it.
        complete = "set \"" in out and " or more (" not in out
        expect(found, not complete or got == self.new, "header",
               "the set cut short is marked complete:\n" + out)
        if finished:
            for n in finished:
                expect(found, got.get(n) == self.new[n], "finished-file", f"{n}, finished, does not extract whole:\n" + out)
        for n in claimed_whole(out):
            expect(found, got.get(n) == self.new.get(n), "claimed-whole",
                   f"{n} is taken for whole by qxtool extract, {len(got.get(n, b''))} of {len(self.new.get(n, b''))} bytes:\n" + out)
        for n in logged_done(work, "FLOPSAVE.MSG", ("Stored", "Compressed"), self.log_start):
            expect(found, got.get(n) == self.new.get(n), "logged-whole", f"the log has {n} stored, which does not extract whole")
        st, err = self.run(work)
        expect(found, st == 0, "next-run", f"the next backup exits {st} {err}")
        got, out = self.extract(self.images(work), work, "x-next")
        expect(found, got == self.new, "next-run", "the next backup's set does not extract whole:\n" + out)


# ------------------------------------------------------------------ restores

class Restore(Scenario):
    """A set restored by flopload /NON/OOVER into C: (host folder r)."""
    def __init__(self, progs, seed, long=False):
        super().__init__(progs, seed, long)
        self.new = {}
        self.before = {}  # what C: holds before the run

    def machine(self, work):
        drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": (self.kind, "a")}
        return qxrun.write_machine(work, drives, self.keys, name="load.toml")

    def learn(self, trace, log):
        return {}

    def check(self, work, k, ref, found):
        now = tree(os.path.join(work, "r"))
        left = []  # TMPn.$$$ files holding a restored file whole in place of one that is gone
        for name, old in self.before.items():
            want = {old, self.new.get(name, old)}
            have = now.get(name)
            if have is None and name in self.new:
                folder = name.rpartition("\\")[0]
                tmps = [n for n in now if n.rpartition("\\")[0] == folder
                        and re.fullmatch(r"TMP\d+\.\$\$\$", n.rpartition("\\")[2]) and now[n] == self.new[name]]
                if tmps:
                    left += tmps
                    continue
            if expect(found, have is not None, "old-file-lost", f"{name} is gone (the folder holds {sorted(now)})"):
                expect(found, have in want, "cut-file", f"{name} is cut: {len(have)} bytes, neither the old file nor the new")
        for name, new in self.new.items():
            if name not in self.before and name in now:
                expect(found, now[name] == new, "cut-file", f"{name} is cut: {len(now[name])} of {len(new)} bytes")
        for n in logged_done(work, "FLOPLOAD.MSG", ("Restored",), self.log_start):
            expect(found, now.get(n) == self.new.get(n), "logged-whole", f"the log has {n} restored, which is not whole")
        got, out = self.extract(self.sources(work), work, "x-src")
        expect(found, got == self.new, "source-set", "the set read does not extract whole:\n" + out)
        st, err = self.run(work)
        expect(found, st == 0, "next-run", f"the next restore exits {st} {err}")
        log = open(os.path.join(work, "e", "FLOPLOAD.MSG"), "rb").read().decode("cp437") \
            if os.path.exists(os.path.join(work, "e", "FLOPLOAD.MSG")) else ""
        for n in left:
            expect(found, f"Maybe left by a restore cut short: C:\\{n}" in log, "old-file-lost",
                   f"the next restore does not name {n}, which holds a file whose old copy is gone:\n{log}")
        now = tree(os.path.join(work, "r"))
        want = dict(self.before, **self.new)
        bad = sorted(n for n in want if now.get(n) != want[n])
        expect(found, not bad, "next-run", f"after the next restore these are not whole: {bad}")


class RestoreOver(Restore):
    """A hard-disk set of five files (thirty with --long) over C:, which holds
    older copies of three in five of them and a file of its own."""
    keys = "C<Enter>"

    def __init__(self, progs, seed, long=False):
        super().__init__(progs, seed, long)
        self.new = {f"DOC\\F{i}.{'TXT' if i % 2 else 'DAT'}": content(seed, i, 8000 + 9000 * (i % 5), i % 2 == 1)
                    for i in range(30 if long else 5)}
        self.before = {name: content(seed + 2, i, 12000, True)
                       for i, name in enumerate(sorted(self.new)[:len(self.new) * 3 // 5])}
        self.before["DOC\\MINE.TXT"] = b"the user's own file\r\n"

    def prepare(self, base):
        made_sets(self.progs, base, self.new, [("/BD:\\SET\\\r\n/CON\r\n/NON\r\n/IC:\\DOC\\*.*\r\n", "<Enter>", "hd")])
        put_files(os.path.join(base, "r"), self.before)

    def sources(self, work):
        return [os.path.join(work, "d", "SET")]

    def run(self, work, env=None):
        return run_with(work, self.progs.flopload, ["D:\\SET\\", "/NON/OOVER"], self.machine(work), env)


class RestoreEmpty(Restore):
    """A floppy set over three 360K disks (1.44M with --long), two files split, restored into
    an empty C:."""
    keys = "C" + "<next A:>C" * 8

    def __init__(self, progs, seed, long=False):
        super().__init__(progs, seed, long)
        self.new = {f"F{i}.DAT": content(seed, i, self.piece, False) for i in range(4)}
        self.new["T.TXT"] = content(seed, 9, 60000, True)

    def prepare(self, base):
        made_sets(self.progs, base, self.new,
                  [(roundtrip.make_script(self.kind, True, [("C", "")]), FloppyBackup.keys, self.kind)])
        # The blank disk left after the set's last one is not part of it.
        mag = os.path.join(base, "a")
        for n in sorted(os.listdir(mag))[6:]:
            os.remove(os.path.join(mag, n))
        os.makedirs(os.path.join(base, "r"))

    def sources(self, work):
        mag = os.path.join(work, "a")
        return [os.path.join(mag, n) for n in sorted(os.listdir(mag)) if n.endswith(".img")]

    def run(self, work, env=None):
        return run_with(work, self.progs.flopload, ["/NON/OOVER"], self.machine(work), env)


SCENARIOS = {"hd_backup": HdBackup, "floppy_backup": FloppyBackup,
             "restore_over": RestoreOver, "restore_empty": RestoreEmpty}


# ------------------------------------------------------------------ the harness

def preload_env(lib, work, at, trace):
    return {"LD_PRELOAD": lib, "QX_CRASH_ROOT": work, "QX_CRASH_SKIP": "run.screens",
            "QX_CRASH_AT": str(at), "QX_CRASH_TRACE": trace,
            # A sanitizer build runs too: the preload comes before its runtime.
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:handle_segv=0"}


def read_trace(path, work):
    out = []
    if not os.path.exists(path):
        return out
    with open(path) as f:
        for line in f:
            _, kind, p = line.rstrip("\n").split(" ", 2)
            out.append((kind, os.path.relpath(p, work) if p.startswith(work) else p))
    return out


def one_kill(sc, lib, base, tmp, k, ref, keep=False):
    work = os.path.join(tmp, f"k{k}")
    shutil.copytree(base, work, symlinks=True)
    trace = os.path.join(tmp, f"k{k}.trace")
    try:
        st, err = sc.run(work, preload_env(lib, work, k, trace))
        got = read_trace(trace, work)
        if st != -9:
            return k, [("harness", f"the run was not killed at write {k} (exit {st}, {len(got)} writes) {err}")]
        if len(got) != k or got[-1] != ref["trace"][k - 1]:
            return k, [("harness", f"write {k} is {got[-1] if got else None}, the counting run's was {ref['trace'][k - 1]}")]
        found = []
        sc.check(work, k, ref, found)
        if not found:
            keep = False
        return k, found
    finally:
        if not keep:  # --keep: the folders of the kills that broke an invariant stay
            shutil.rmtree(work, ignore_errors=True)
        if os.path.exists(trace):
            os.remove(trace)


def edges(trace, n):
    """Every write that is not a store into a mapped image, and the first and
    last n of every run of stores into consecutive pages: where one kind of
    write meets another (a format's fill and the boot sector, the FAT, the
    directory, the data)."""
    ks, run, last = [], [], None
    for k, (kind, path) in enumerate(trace, 1):
        if kind == "map":
            image, _, off = path.rpartition("@")
            if last != (image, int(off) - 4096):
                ks += run[:n] + run[n:][-n:]
                run = []
            run.append(k)
            last = (image, int(off))
            continue
        ks += run[:n] + run[n:][-n:]
        run, last = [], None
        ks.append(k)
    return sorted(set(ks + run[:n] + run[n:][-n:]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    ap.add_argument("--sample", type=int, default=0, help="kills to try, drawn by --seed (0: every write)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--keep", action="store_true", help="keep the run folder, with the folders of the kills that broke an invariant")
    ap.add_argument("--long", action="store_true", help="the larger sets of the long run (1.44M disks, more files)")
    ap.add_argument("--only", type=int, nargs="*", help="these k only")
    ap.add_argument("--edges", type=int, default=0,
                    help="every write but stores into a mapped image, and the first and last N of each run of those")
    a = ap.parse_args()
    progs = qxrun.Programs(a.build)
    lib = os.path.join(progs.build, "tests", "crash", "libqx_crashpoint.so")
    if not os.path.exists(lib):
        sys.exit(f"no preload library at {lib}")
    sc = SCENARIOS[a.scenario](progs, a.seed, a.long)
    tmp = tempfile.mkdtemp(prefix=f"crash-{a.scenario}-")
    try:
        base = os.path.join(tmp, "base")
        os.makedirs(base)
        sc.prepare(base)
        log_name = "FLOPSAVE.MSG" if "backup" in a.scenario else "FLOPLOAD.MSG"
        start_log = os.path.join(base, "e", log_name)
        sc.log_start = os.path.getsize(start_log) if os.path.exists(start_log) else 0
        # The counting run, on a copy of the start.
        count = os.path.join(tmp, "count")
        shutil.copytree(base, count, symlinks=True)
        trace_path = os.path.join(tmp, "count.trace")
        st, err = sc.run(count, preload_env(lib, count, 0, trace_path))
        if st != 0:
            sys.exit(f"the counting run exits {st}: {err}")
        trace = read_trace(trace_path, count)
        with open(os.path.join(count, "e", log_name), "rb") as f:
            log = f.read().decode("cp437").replace("\r", "")
        ref = sc.learn(trace) if isinstance(sc, HdBackup) else sc.learn(trace, log)
        ref["trace"] = trace
        n = len(trace)
        ks = list(range(1, n + 1))
        if a.only:
            ks = [k for k in a.only if 1 <= k <= n]
        elif a.edges:
            ks = edges(trace, a.edges)
        elif a.sample and a.sample < n:
            ks = sorted(random.Random(a.seed).sample(ks, a.sample))
        kinds = {}
        for kind, _ in trace:
            kinds[kind] = kinds.get(kind, 0) + 1
        print(f"{a.scenario}: {n} writes ({', '.join(f'{v} {k}' for k, v in sorted(kinds.items()))}); "
              f"killing at {len(ks)} of them", flush=True)
        results = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
            for r in pool.map(lambda k: one_kill(sc, lib, base, tmp, k, ref, a.keep), ks):
                results.append(r)
        held = sum(1 for _, found in results if not found)
        failed, known, known_kills = [], {}, 0
        for k, found in results:
            unknown = [(inv, text) for inv, text in found if (a.scenario, inv) not in KNOWN]
            for inv, _ in found:
                if (a.scenario, inv) in KNOWN and k not in known.get(inv, []):
                    known.setdefault(inv, []).append(k)
            if unknown:
                failed += [(k, inv, text) for inv, text in unknown]
            elif found:
                known_kills += 1
        print(f"{a.scenario}: {len(results)} kills, every invariant held in {held}; "
              f"{known_kills} broke only invariants of known faults, "
              f"{len(set(k for k, _, _ in failed))} broke others")
        status = 0
        for inv, where in sorted(known.items()):
            print(f"  known fault ({inv}), at {len(where)} kills ({where[:12]}{' ...' if len(where) > 12 else ''}): "
                  f"{KNOWN[(a.scenario, inv)]}")
        for (scen, inv), why in sorted(KNOWN.items()):
            if scen == a.scenario and inv not in known and not (a.only or a.sample or a.edges):
                print(f"FAIL: the known fault ({inv}) no longer occurs: take its mark away ({why})")
                status = 1
        for k, inv, text in failed[:20]:
            kind, path = ref["trace"][k - 1]
            print(f"FAIL at write {k} ({kind} {path}): {inv}: {text}")
        if len(failed) > 20:
            print(f"... and {len(failed) - 20} more")
        if failed:
            status = 1
        return status
    finally:
        if a.keep:
            print("run folder kept:", tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
