#!/usr/bin/env python3
"""Faults during runs: each case sets up a machine and a set, breaks one thing,
runs flopsave or flopload whole with a key script, and checks the box the
user sees, the exit code, the log, and the files: those the fault did not
touch come back byte for byte, those it touched are named.

  fault_runs.py --build BUILD [CASE...]

A case marked as a known fault checks the sound behaviour and is expected to
fail that check; when it passes, the run fails so the mark is taken away."""
import argparse
import os
import shutil
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qxrun  # noqa: E402
import roundtrip  # noqa: E402

CASES = []
KNOWN_FAULTS = {}


def case(fn):
    CASES.append(fn)
    return fn


def known_fault(why):
    def mark(fn):
        KNOWN_FAULTS[fn.__name__] = why
        return fn
    return mark


class Check(Exception):
    pass


def expect(cond, what, res=None):
    if not cond:
        raise Check(what + ("\n" + res.last_screen() if res is not None else ""))


def files(run, folder, table):
    """table: {NAME: bytes} written into run/folder (the root of a drive)."""
    path = os.path.join(run, folder)
    os.makedirs(path, exist_ok=True)
    for name, data in table.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


def text_file(i, size=31500):
    return (b"floppy disk backup %d " % i * (size // 20 + 1))[:size]


def backup_hd(run, progs, compress=True, capacity="64M", unprivileged=False, keys="<Enter>"):
    with open(os.path.join(run, "e", "RT.SCR"), "wb") as f:
        f.write(roundtrip.make_script("hd", compress, [""]).encode())
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", capacity), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, keys, name="save.toml")
    return qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG",
                             unprivileged=unprivileged)


def restore_hd(run, progs, keys, capacity=None, unprivileged=False):
    if os.path.exists(os.path.join(run, "r")):
        shutil.rmtree(os.path.join(run, "r"))
    drives = {"C": ("fixed", "r", capacity), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, keys, name="load.toml")
    return qxrun.run_program(run, progs.flopload, ["D:\\SET\\", "/NON"], m, "FLOPLOAD.MSG",
                             unprivileged=unprivileged)


def same_files(run, src, dst, names):
    a = roundtrip.host_view(os.path.join(run, src))
    b = roundtrip.host_view(os.path.join(run, dst))
    problems = roundtrip.compare(a, {n: b[n] for n in names if n in b}, names)
    expect(not problems, "; ".join(problems))


# ------------------------------------------------------------------ backup

@case
@known_fault("a full hard-disk target leaves no cluster for the set header: the header box "
             "(Retry/Abort) instead of the full-disk end, exit 205, and a 0-byte header")
def backup_target_full(run, progs):
    """A hard-disk target that fills in the fourth file: the run ends as full
    (exit 244) and the three files stored whole restore byte for byte."""
    files(run, "c", {f"F{i}.DAT": os.urandom(30000) for i in range(6)})
    res = backup_hd(run, progs, compress=False, capacity="96K", keys="<Enter>A<Enter>")
    expect(res.status == 244, f"exit {res.status}, not 244 (target full)", res)
    expect(res.saw("full"), "no full-disk box", res)
    res = restore_hd(run, progs, "C<Enter>")
    same_files(run, "c", "r", ["F0.DAT", "F1.DAT", "F2.DAT"])


@case
def backup_source_unreadable(run, progs):
    """A source file the host refuses to open: the error box, Continue skips
    it, the end box says files were left out, the log names it, the others
    restore. The backup has no exit code of its own for skipped files (0)."""
    files(run, "c", {f"F{i}.DAT": text_file(i) for i in range(4)})
    os.chmod(os.path.join(run, "c", "F2.DAT"), 0)
    res = backup_hd(run, progs, keys="C<Enter>", unprivileged=True)
    expect(res.saw("A disk or file error occurred"), "no error box for the unreadable file", res)
    expect(res.saw("Some files could not be backed up"), "no bad-files end box", res)
    expect("Skipped after an error: C:\\F2.DAT" in res.log, "the log does not name C:\\F2.DAT")
    expect(res.status == 0, f"exit {res.status}", res)
    os.chmod(os.path.join(run, "c", "F2.DAT"), 0o644)
    res = restore_hd(run, progs, "C<Enter>")
    expect(res.status == 0, f"restore exit {res.status}", res)
    same_files(run, "c", "r", ["F0.DAT", "F1.DAT", "F3.DAT"])
    expect(not os.path.exists(os.path.join(run, "r", "F2.DAT")), "the skipped file was restored")


# ------------------------------------------------------------------ restore

@case
def restore_crc_mismatch(run, progs):
    """A compressed file whose stored check value is wrong: the CRC box, C
    goes on, exit 220, the log names the piece and the file, every other
    file byte for byte."""
    files(run, "c", {f"F{i}.DAT": text_file(i) for i in range(5)})
    res = backup_hd(run, progs)
    expect(res.status == 0, f"backup exit {res.status}", res)
    piece = os.path.join(run, "d", "SET", "C", "F2.{01")
    data = bytearray(open(piece, "rb").read())
    data[20] ^= 0xFF                          # crc_low of the compressed-file header
    open(piece, "wb").write(data)
    res = restore_hd(run, progs, "CC<Enter>")
    expect(res.saw("The check value (CRC) does not match"), "no CRC box", res)
    expect(res.status == 220, f"exit {res.status}, not 220", res)
    expect("CRC error     D:\\SET\\C\\F2.{01" in res.log, "the log does not name the piece")
    expect("C:\\F2.DAT" in res.log.split("CRC error")[1], "the log does not name the file")
    expect(res.saw("Some files could not be restored"), "no bad-files end box", res)
    same_files(run, "c", "r", ["F0.DAT", "F1.DAT", "F3.DAT", "F4.DAT"])


@case
def restore_piece_unreadable(run, progs):
    """A stored file the host refuses to open: the error box offers Retry and
    Abort only (the open is retried, not passed over); Abort ends the run
    with 205, the files restored before it whole, nothing cut short."""
    files(run, "c", {f"F{i}.DAT": text_file(i) for i in range(4)})
    res = backup_hd(run, progs)
    expect(res.status == 0, f"backup exit {res.status}", res)
    os.chmod(os.path.join(run, "d", "SET", "C", "F1.{01"), 0)
    res = restore_hd(run, progs, "CRA<Enter>", unprivileged=True)
    expect(res.saw("Access denied"), "no error box naming the denied open", res)
    expect(res.status == 205, f"exit {res.status}, not 205", res)
    expect("aborted" in res.log.splitlines()[-1], "the log does not end with the abort")
    got = roundtrip.host_view(os.path.join(run, "r"))
    expect("F0.DAT" in got, "F0.DAT, restored before the fault, is missing")
    problems = roundtrip.compare(roundtrip.host_view(os.path.join(run, "c")), got, list(got))
    expect(not problems, "; ".join(problems))


@case
def restore_target_full(run, progs):
    """A restore drive too small for the set: the full-disk box, exit 244,
    no partly written file left, the files restored before it whole."""
    files(run, "c", {f"F{i}.DAT": os.urandom(30000) for i in range(4)})
    res = backup_hd(run, progs, compress=False)
    expect(res.status == 0, f"backup exit {res.status}", res)
    res = restore_hd(run, progs, "C<Enter><Enter>", capacity="80K")
    expect(res.status == 244, f"exit {res.status}, not 244", res)
    expect(res.saw("full"), "no full-disk box", res)
    got = roundtrip.host_view(os.path.join(run, "r"))
    src = roundtrip.host_view(os.path.join(run, "c"))
    expect(sorted(got) == ["F0.DAT", "F1.DAT"], f"restored {sorted(got)}, not the two that fit")
    expect("F2.DAT" in res.log, "the log does not name the file that did not fit")
    problems = roundtrip.compare(src, got, list(got))
    expect(not problems, "left changed or cut short: " + "; ".join(problems))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the run folders")
    ap.add_argument("cases", nargs="*")
    a = ap.parse_args()
    os.environ["TZ"] = "UTC"
    progs = qxrun.Programs(a.build)
    base = tempfile.mkdtemp(prefix="qx-faults-")
    os.chmod(base, 0o755)          # a run as nobody must reach its folder
    bad = 0
    for fn in CASES:
        if a.cases and fn.__name__ not in a.cases:
            continue
        run = os.path.join(base, fn.__name__)
        os.makedirs(run)
        qxrun.work_drive(run)
        known = KNOWN_FAULTS.get(fn.__name__)
        try:
            fn(run, progs)
            if known:
                print(f"{fn.__name__}: passes now; take away its known-fault mark ({known})")
                bad += 1
            else:
                print(f"{fn.__name__}: ok")
        except Check as e:
            if known:
                print(f"{fn.__name__}: known fault: {known}")
            else:
                print(f"{fn.__name__}: FAILED: {e}")
                bad += 1
        except Exception:
            print(f"{fn.__name__}: ERROR\n{traceback.format_exc()}")
            bad += 1
    if a.keep or bad:
        print("run folders under " + base)
    else:
        shutil.rmtree(base, onerror=roundtrip._force)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
