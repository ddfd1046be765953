#!/usr/bin/env python3
"""Faults during runs: each case sets up a machine and a set, breaks one thing,
runs flopsave or flopload whole with a key script, and checks the box the
user sees, the exit code, the log, and the files: those the fault did not
touch come back byte for byte, those it touched are named.

  fault_runs.py --build BUILD [CASE...]

A case marked as a known fault checks the sound behaviour and is expected to
fail that check; when it passes, the run fails so the mark is taken away."""
import os
import re
import shutil
import subprocess
import sys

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


Check = qxrun.Check
expect = qxrun.expect


def files(run, folder, table):
    """table: {NAME: bytes} written into run/folder (the root of a drive)."""
    path = os.path.join(run, folder)
    os.makedirs(path, exist_ok=True)
    for name, data in table.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


def text_file(i, size=31500):
    return (b"floppy disk backup %d " % i * (size // 20 + 1))[:size]


def backup_hd(run, progs, compress=True, capacity="64M", unprivileged=False, keys="<Enter>", n_line="/NON"):
    with open(os.path.join(run, "e", "RT.SCR"), "wb") as f:
        f.write(roundtrip.make_script("hd", compress, [("C", "")]).replace("/NON", n_line).encode())
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", capacity), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, keys, name="save.toml")
    return qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG",
                             unprivileged=unprivileged)


# The keys of a restore with prompting from D:\SET\ into C:\: the options
# menu (F3 twice to drive D:, F5 and the directory, C), the target C:\ as offered.
ASK_SET = "<F3><F3><F5>SET<Enter>C<Enter>"


def restore_hd(run, progs, keys, capacity=None, unprivileged=False, flags="/NON"):
    """flopload from D:\SET\ into C: (host r); flags None: a run with
    prompting (keys from the options menu on, see ASK_SET)."""
    if os.path.exists(os.path.join(run, "r")):
        shutil.rmtree(os.path.join(run, "r"))
    drives = {"C": ("fixed", "r", capacity), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, keys, name="load.toml")
    return qxrun.run_program(run, progs.flopload, ["D:\\SET\\"] + ([flags] if flags else []), m, "FLOPLOAD.MSG",
                             unprivileged=unprivileged)


def logged_as_restored(log, target):
    """How often the restore log says `target` (C:\\F0.DAT) came back whole."""
    return sum(1 for l in log.splitlines()
               if l.split()[:2] in (["Restored", target], ["Expanded", target]))


def expect_logged_outcomes(res, good, bad):
    """Each file of `good` logged once as restored, none of `bad` at all: the
    log says what happened to a file only once it has."""
    for name in good + bad:
        n = logged_as_restored(res.log, "C:\\" + name)
        expect(n == (1 if name in good else 0), f"{name} logged {n} times as restored:\n" + res.log)


def same_files(run, src, dst, names):
    a = roundtrip.host_view(os.path.join(run, src))
    b = roundtrip.host_view(os.path.join(run, dst))
    problems = roundtrip.compare(a, {n: b[n] for n in names if n in b}, names)
    expect(not problems, "; ".join(problems))


# ------------------------------------------------------------------ backup

@case
def backup_target_full(run, progs):
    """A hard-disk target that fills in the fourth file: the run ends as full
    (exit 244); the three files stored whole restore byte for byte, and the
    restore says the set is short (158)."""
    files(run, "c", {f"F{i}.DAT": os.urandom(30000) for i in range(6)})
    res = backup_hd(run, progs, compress=False, capacity="96K", keys="<Enter>A<Enter>")
    expect(res.status == 244, f"exit {res.status}, not 244 (target full)", res)
    expect(res.saw("full"), "no full-disk box", res)
    res = restore_hd(run, progs, "C<Enter>")
    expect(res.status == 158, f"restore exit {res.status}, not 158 (a set cut short)", res)
    expect("Only 3 of the set's 6 files were found." in res.log, "the restore does not say the set is short", res)
    same_files(run, "c", "r", ["F0.DAT", "F1.DAT", "F2.DAT"])


@case
def backup_source_unreadable(run, progs):
    """A source file the host refuses to open. Asked (/NOFF): the error box
    names the cause (access denied), Continue skips the file. Unattended
    (/NON): no box waits, the file is skipped at once. Either way the end box
    says files were left out, the log names the file and the cause, the run
    ends with the code for files left out (220), never 0, and the others
    restore; the restore says that the set holds one file fewer than its
    header counts (158)."""
    table = [  # script's N line, keys, a box shown
        ("/NOFF", "CC<Enter>", True),
        ("/NON", "", False),
    ]
    for n_line, keys, asked in table:
        sub = os.path.join(run, n_line[1:])
        os.makedirs(sub)
        qxrun.work_drive(sub)
        files(sub, "c", {f"F{i}.DAT": text_file(i) for i in range(4)})
        os.chmod(os.path.join(sub, "c", "F2.DAT"), 0)
        res = backup_hd(sub, progs, keys=keys, unprivileged=True, n_line=n_line)
        expect(res.saw("A disk or file error occurred") == asked, f"{n_line}: error box shown: {not asked}", res)
        if asked:
            expect(res.saw("Access denied"), "the error box does not say access is denied", res)
        else:
            expect(not [w for w in res.waits() if w[0].startswith("--- wait")], "/NON: a box waited for a key", res)
        expect(res.saw("Some files could not be backed up"), f"{n_line}: no bad-files end box", res)
        expect("Skipped after an error: C:\\F2.DAT (Access denied)" in res.log,
               f"{n_line}: the log does not name C:\\F2.DAT and the cause\n" + res.log)
        expect([l for l in res.log.split("\r\n") if "C:\\F2.DAT" in l] ==
               ["Skipped after an error: C:\\F2.DAT (Access denied)"],
               f"{n_line}: the log gives C:\\F2.DAT another line than skipped\n" + res.log)
        expect(res.status == 220, f"{n_line}: exit {res.status}, not 220 (a file left out)", res)
        os.chmod(os.path.join(sub, "c", "F2.DAT"), 0o644)
        res = restore_hd(sub, progs, "C<Enter>")
        expect(res.status == 158, f"{n_line}: restore exit {res.status}, not 158 (a short set)", res)
        expect("Only 3 of the set's 4 files were found." in res.log, "the restore does not say the set is short")
        same_files(sub, "c", "r", ["F0.DAT", "F1.DAT", "F3.DAT"])
        expect(not os.path.exists(os.path.join(sub, "r", "F2.DAT")), "the skipped file was restored")


@case
def backup_source_directory_unreadable(run, progs):
    """An include whose directory the host refuses to list (DOS's search
    there fails with Access denied), beside one that can be read: its files
    are left out, so the run never ends "without errors" (exit 220, not 0),
    and the log names the include and the cause, not only "Nothing selected"."""
    files(run, "c", {"F0.DAT": text_file(0)})
    files(run, os.path.join("c", "LOCK"), {"X.DAT": text_file(1)})
    os.chmod(os.path.join(run, "c", "LOCK"), 0)
    with open(os.path.join(run, "e", "RT.SCR"), "w", newline="") as f:
        f.write("/BD:\\SET\\\r\n/COFF\r\n/NON\r\n/IC:\\*.*\r\n/IC:\\LOCK\\*.*\r\n")
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"],
                            qxrun.write_machine(run, drives, "", name="save.toml"), "FLOPSAVE.MSG", unprivileged=True)
    os.chmod(os.path.join(run, "c", "LOCK"), 0o755)
    expect(res.status == 220, f"exit {res.status}, not 220 (an include left out)", res)
    expect("Skipped after an error: C:\\LOCK\\*.* (Access denied)" in res.log,
           "the log does not name the include and the cause:\n" + res.log)
    expect("without errors" not in res.log, "the log says the backup had no errors:\n" + res.log)
    expect("Stored        C:\\F0.DAT to D:\\SET\\C\\F0.DAT" in res.log, "the readable file is not stored:\n" + res.log)


@case
def abort_at_a_box_is_logged(run, progs):
    """Abort answered at an error box ends the run as aborted (205), and the
    log's last line says so: a backup after a file was already skipped
    (Continue on the first unreadable file, Abort on the second), and a
    restore whose target drive (an empty floppy drive) cannot be measured."""
    files(run, "c", {f"F{i}.DAT": text_file(i) for i in range(4)})
    for n in ("F1.DAT", "F2.DAT"):
        os.chmod(os.path.join(run, "c", n), 0)
    saved = backup_hd(run, progs, keys="CCA<Enter>", unprivileged=True, n_line="/NOFF")
    for n in ("F1.DAT", "F2.DAT"):
        os.chmod(os.path.join(run, "c", n), 0o644)
    target_a = "<F3><F3><F5>SET<Enter>C<Home>" + "<Del>" * 3 + "A:\\<Enter>A<Enter>"
    for what, res in (("backup", saved), ("restore", restore_hd(run, progs, target_a, flags=None))):
        expect(res.status == 205, f"{what}: exit {res.status}, not 205", res)
        expect(res.log.splitlines()[-1] == "The run was aborted by the user.",
               f"{what}: the log does not end with the abort:\n" + res.log)


@case
def backup_unattended_target_refuses(run, progs):
    """A hard-disk run without prompting whose target refuses what the run
    must do there: the set header cannot be created (a directory has its
    name). No box waits; the run ends as a bad end (158), never as a user's
    abort, the log naming what failed and why."""
    table = [  # what is in D:\SET\ beforehand, script lines, the log line
        ("header", ["/COFF"], "A disk or file error occurred: Cannot create or open the set header (Access denied)"),
    ]
    for what, lines, logged in table:
        sub = os.path.join(run, what.replace(" ", "_"))
        os.makedirs(sub)
        qxrun.work_drive(sub)
        files(sub, "c", {"A.TXT": text_file(1, 3000)})
        os.makedirs(os.path.join(sub, "d", "SET"))
        os.makedirs(os.path.join(sub, "d", "SET", "BACKUPKZ.{@}"))
        with open(os.path.join(sub, "e", "RT.SCR"), "w", newline="") as f:
            f.write("\r\n".join(["/BD:\\SET\\", "/NON"] + lines + ["/IC:\\*.*"]) + "\r\n")
        m = qxrun.write_machine(sub, {"C": ("fixed", "c"), "D": ("fixed", "d"), "E": ("fixed", "e"),
                                      "A": ("1.44M", "a")}, "", name="save.toml")
        res = qxrun.run_program(sub, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
        expect(not [w for w in res.waits() if w[0].startswith("--- wait")], f"{what}: a box waited for a key", res)
        expect(res.status == 158, f"{what}: exit {res.status}, not 158", res)
        expect(logged in res.log, f"{what}: the log does not say what failed\n" + res.log)
        expect("aborted by the user" not in res.log, f"{what}: the log blames a user\n" + res.log)


@case
def backup_second_night_read_only_files(run, progs):
    """The set of the first night holds read-only files (stored with their
    sources' attributes). The second night's /EALL deletes them too, so the
    second set is stored whole and holds nothing of the first: a file gone
    from the source since is not restored from it."""
    files(run, "c/W", {"A.TXT": b"night one", "GONE.TXT": b"gone"})
    with open(os.path.join(run, "e", "RT.SCR"), "w", newline="") as f:
        f.write("/BD:\\SET\\\r\n/NON\r\n/EALL\r\n/COFF\r\n/IC:\\W\\*.*\r\n")
    m = qxrun.write_machine(run, {"C": ("fixed", "c"), "D": ("fixed", "d"), "E": ("fixed", "e"), "A": ("1.44M", "a")},
                            "", name="save.toml")
    r = subprocess.run([progs.qxpc, "attrib", "+R", "C:\\W\\*.*"], cwd=run, env=qxrun.child_env({"QXPC": m}),
                       capture_output=True, text=True)
    expect(r.returncode == 0, "qxpc attrib: " + r.stdout + r.stderr)
    res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
    expect(res.status == 0, f"night 1: exit {res.status}", res)
    for name in ("A.TXT", "GONE.TXT"):
        os.chmod(os.path.join(run, "c", "W", name), 0o644)
    os.remove(os.path.join(run, "c", "W", "GONE.TXT"))
    with open(os.path.join(run, "c", "W", "A.TXT"), "wb") as f:
        f.write(b"night two")
    res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
    expect(res.status == 0, f"night 2: exit {res.status}\n" + res.log, res)
    left = sorted(os.listdir(os.path.join(run, "d", "SET", "C", "W")))
    expect(left == ["A.TXT"], f"night 2: the set directory holds {left}")
    res = restore_hd(run, progs, "C<Enter>")
    expect(res.status == 0, f"restore exit {res.status}", res)
    got = roundtrip.host_view(os.path.join(run, "r"))
    expect(sorted(got) == ["W\\A.TXT"], f"restored {sorted(got)}")
    with open(os.path.join(run, "r", "W", "A.TXT"), "rb") as f:
        expect(f.read() == b"night two", "the restore gives the first night's A.TXT")


@case
def backup_missing_include_continued(run, progs):
    """A script asked (/NOFF) whose include names a missing directory: the box
    names it, Continue goes on without it, the other include is stored; the
    run left a selection out, so it ends with 220 and the bad-files box, never
    0, and the log names the include."""
    files(run, "c", {"A.TXT": text_file(1, 3000)})
    with open(os.path.join(run, "e", "RT.SCR"), "w", newline="") as f:
        f.write("/BD:\\SET\\\r\n/COFF\r\n/NOFF\r\n/IC:\\GONE\\*.*\r\n/IC:\\*.*\r\n")
    m = qxrun.write_machine(run, {"C": ("fixed", "c"), "D": ("fixed", "d"), "E": ("fixed", "e"), "A": ("1.44M", "a")},
                            "CC<Enter>", name="save.toml")
    res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
    expect(res.saw("C:\\GONE\\*.*"), "the box does not name the include", res)
    expect("Directory not found or not usable: C:\\GONE\\*.*" in res.log, "the log does not name it\n" + res.log)
    expect(res.saw("Some files could not be backed up"), "no bad-files end box", res)
    expect(res.status == 220, f"exit {res.status}, not 220", res)
    res = restore_hd(run, progs, "C<Enter>")
    same_files(run, "c", "r", ["A.TXT"])


@case
def backup_unattended_source_directory_fails(run, progs):
    """An include on a floppy whose directory sectors read with a CRC error,
    in a run without prompting: no box waits; the run ends (158) before
    anything is stored, the log naming the include and the cause."""
    img = os.path.join(run, "b.img")
    subprocess.run(["mkfs.fat", "-C", "-n", "SRC", "--invariant", img, "1440"], check=True, capture_output=True)
    with open(os.path.join(run, "one.txt"), "wb") as f:
        f.write(b"one file\r\n")
    subprocess.run(["mcopy", "-i", img, os.path.join(run, "one.txt"), "::/ONE.TXT"], check=True,
                   capture_output=True, env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"}))
    # 1.44M: boot sector, two FATs of 9 sectors, then the root directory at LBA 19 (cylinder 0, head 1, sector 2).
    with open(img + ".meta", "w") as f:
        f.write('media = "3.5HD"\ncylinders = 80\nsectors = 18\nbad = [[0, 1, 2]]\n')
    with open(os.path.join(run, "e", "RT.SCR"), "w", newline="") as f:
        f.write("/BD:\\SET\\\r\n/COFF\r\n/NON\r\n/IB:\\*.*\r\n")
    m = qxrun.write_machine(run, {"C": ("fixed", "c"), "D": ("fixed", "d"), "E": ("fixed", "e"), "A": ("1.44M", "a")},
                            "", name="save.toml")
    with open(m, "a") as f:
        f.write('[drive.B]\nkind = "1.44M"\nimage = "b.img"\n')
    res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
    expect(not [w for w in res.waits() if w[0].startswith("--- wait")], "a box waited for a key", res)
    expect(res.status == 158, f"exit {res.status}, not 158", res)
    expect("A disk or file error occurred: B:\\*.* (Data error (CRC))" in res.log,
           "the log does not name the include and the cause\n" + res.log)
    expect("aborted by the user" not in res.log, "the log blames a user\n" + res.log)


@case
def backup_killed_while_writing(run, progs):
    """A hard-disk backup killed in the middle of a file's data: its log holds
    every line written before the kill (the set's stamp, each file stored
    before it), and names no file as stored that the target holds cut short
    (the file begun is found there, by its name)."""
    source = {f"F{i}.DAT": os.urandom(30000) for i in range(3)}
    files(run, "c", source)
    with open(os.path.join(run, "e", "RT.SCR"), "wb") as f:
        f.write(roundtrip.make_script("hd", False, [("C", "")]).encode())
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, "<Enter>", name="save.toml")
    # The host writes: the log's first line, the catalog, then a file's data
    # (gathered into one write a file) and its log line once it is whole: the
    # 5th is F1.DAT's data.
    argv = killed("pwrite64", 5, progs.flopsave)
    res = qxrun.run_program(run, argv[0], argv[1:] + ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
    expect(res.status != 0, "the run was not killed", res)
    lines = res.log.split("\r\n")
    expect(lines[0] == "20 Dec 03:12:45 1992", "the log of the killed run lost its lines: %r" % res.log)
    target = os.path.join(run, "d", "SET", "C")
    held = {n: open(os.path.join(target, n), "rb").read() for n in source if os.path.exists(os.path.join(target, n))}
    cut = [n for n, data in held.items() if data != source[n]]
    expect(len(cut) == 1, f"not one file cut short in the target: {sorted(held)}, cut {cut}")
    for n in source:
        logged = f"Stored        C:\\{n} to D:\\SET\\C\\{n}" in lines
        expect(logged == (n in held and n not in cut), f"{n}: logged as stored {logged}: %r" % res.log)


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
    res = restore_hd(run, progs, ASK_SET + "C<Enter>", flags=None)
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
    res = restore_hd(run, progs, ASK_SET + "RA<Enter>", unprivileged=True, flags=None)
    expect(res.saw("Access denied"), "no error box naming the denied open", res)
    expect(res.status == 205, f"exit {res.status}, not 205", res)
    expect("aborted" in res.log.splitlines()[-1], "the log does not end with the abort")
    got = roundtrip.host_view(os.path.join(run, "r"))
    expect("F0.DAT" in got, "F0.DAT, restored before the fault, is missing")
    problems = roundtrip.compare(roundtrip.host_view(os.path.join(run, "c")), got, list(got))
    expect(not problems, "; ".join(problems))
    # A file passed over before the abort (its check value wrong, C goes on)
    # is counted in the log beside the abort.
    piece = os.path.join(run, "d", "SET", "C", "F0.{01")
    data = bytearray(open(piece, "rb").read())
    data[20] ^= 0xFF                          # crc_low of the compressed-file header
    open(piece, "wb").write(data)
    res = restore_hd(run, progs, ASK_SET + "CRA<Enter>", unprivileged=True, flags=None)
    expect(res.status == 205, f"exit {res.status}, not 205 (a bad file, then Abort)", res)
    tail = res.log.splitlines()[-2:]
    expect(len(tail) == 2 and "1 file(s) not restored" in tail[0] and "aborted" in tail[1],
           "the log does not count the file passed over before the abort: " + " | ".join(tail))
    os.chmod(os.path.join(run, "d", "SET", "C", "F1.{01"), 0o644)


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


def killed(syscall, when, program):
    """A program under strace, killed (SIGKILL) as it makes its `when`-th
    call of `syscall`: a run cut short at a chosen host write, every time at
    the same one."""
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscall,
            "-e", f"inject={syscall}:signal=KILL:when={when}", program]


def restore_hd_cut(run, progs, syscall, when, flags):
    """flopload from D:\\SET\\ into C: (host r, kept as it is), killed at a host call."""
    drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, "C<Enter>", name="load.toml")
    argv = killed(syscall, when, progs.flopload)
    return qxrun.run_program(run, argv[0], argv[1:] + ["D:\\SET\\", flags], m, "FLOPLOAD.MSG")


def restore_hd_again(run, progs, flags, keys="C<Enter><Enter>"):
    drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, keys, name="load.toml")
    return qxrun.run_program(run, progs.flopload, ["D:\\SET\\", flags], m, "FLOPLOAD.MSG")


@case
def restore_killed_while_writing_a_file(run, progs):
    """A restore into an empty drive killed in the middle of a file's data:
    the log holds every line written before the kill, no file is left cut
    under its real name, and the next run (existing files skipped) names the
    temporary file that was left and restores the file whole."""
    files(run, "c", {"F0.DAT": os.urandom(400000), "F1.DAT": os.urandom(2000)})
    res = backup_hd(run, progs, compress=False)
    expect(res.status == 0, f"backup exit {res.status}", res)
    # A write of F0.DAT's data past its first.
    when = nth_call(run, progs, "pwrite64", r"pwrite64\(\d+<[^>]*/TMP\d+\.\$\$\$>, .*, [1-9]\d*\) = ", ["/NON"],
                    "C<Enter>")
    res = restore_hd_cut(run, progs, "pwrite64", when, "/NON")
    expect(res.status != 0, "the run was not killed", res)
    expect("Disk 1 of 1 is ready." in res.log, "the log of the killed run lost its lines: %r" % res.log)
    src = roundtrip.host_view(os.path.join(run, "c"))
    got = roundtrip.host_view(os.path.join(run, "r"))
    # Cut is about the bytes: a date in DOS form is the host one rounded down to 2 s.
    cut = [n for n in ("F0.DAT", "F1.DAT") if n in got and got[n][0] != src[n][0]]
    expect(not cut, f"left cut under its real name: {cut}")
    res = restore_hd_again(run, progs, "/NON/OSKIP")
    expect("Maybe left by a restore cut short: C:\\TMP" in res.log, "the left temporary file is not named", res)
    expect(res.status == 0, f"restore exit {res.status}", res)
    same_files(run, "c", "r", ["F0.DAT", "F1.DAT"])


@case
def restore_killed_between_delete_and_rename(run, progs):
    """A restore over existing files killed as it renames the first restored
    file into place (the old one deleted): the new data is in TMPn.$$$, and
    the next run says so in a box and the log."""
    files(run, "c", {"F0.DAT": text_file(0), "F1.DAT": text_file(1)})
    res = backup_hd(run, progs)
    expect(res.status == 0, f"backup exit {res.status}", res)
    files(run, "r", {"F0.DAT": b"old 0", "F1.DAT": b"old 1"})
    res = restore_hd_cut(run, progs, "rename,renameat,renameat2", 1, "/NON/OOVER")
    expect(res.status != 0, "the run was not killed", res)
    expect("Disk 1 of 1 is ready." in res.log, "the log of the killed run lost its lines: %r" % res.log)
    expect(logged_as_restored(res.log, "C:\\F0.DAT") == 0, "F0.DAT, not yet in place, is logged as restored")
    left = [n for n in os.listdir(os.path.join(run, "r")) if n.startswith("TMP")]
    expect(len(left) == 1, f"temporary files {left}")
    with open(os.path.join(run, "r", left[0]), "rb") as f:
        expect(f.read() == text_file(0), "the temporary file does not hold F0.DAT whole")
    # Asked this time: the options (source D:\SET\), the target C:\, the box.
    res = restore_hd_again(run, progs, "/OOVER", "<F3><F3><F5>SET<Enter>C<Enter><Enter><Enter>")
    expect(res.saw("Maybe left by a restore cut short: C:\\" + left[0]), "no box for the left file", res)
    expect("Maybe left by a restore cut short: C:\\" + left[0] in res.log, "the log does not name the left file", res)


def nth_call(run, progs, syscall, pattern, args, keys):
    """Which call of `syscall` is the first whose strace line (file
    descriptors shown with their paths) matches `pattern`, counted as
    strace's inject counts, in a restore from D:\\SET\\ into an empty C:
    with `args` and `keys`: from a traced run of that restore."""
    trace = os.path.join(run, "calls.trace")
    shutil.rmtree(os.path.join(run, "r"), ignore_errors=True)
    os.makedirs(os.path.join(run, "r"))
    drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, keys, name="load.toml")
    argv = ["strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=" + syscall, progs.flopload]
    qxrun.run_program(run, argv[0], argv[1:] + ["D:\\SET\\"] + args, m, "FLOPLOAD.MSG")
    with open(trace) as f:
        calls = [line for line in f if syscall + "(" in line and "resumed" not in line]
    shutil.rmtree(os.path.join(run, "r"))
    os.makedirs(os.path.join(run, "r"))
    for i, line in enumerate(calls, 1):
        if re.search(pattern, line):
            return i
    raise qxrun.Check(f"no {syscall} matching {pattern} in the trace")


@case
def restore_read_fails_once(run, progs):
    """A stored file whose data read fails once (EIO from the host): the
    error box offers Retry (a stored file); R copies it again from the start,
    the run ends without errors and every file is whole."""
    files(run, "c", {f"F{i}.DAT": text_file(i, 80000 + 9000 * i) for i in range(3)})
    res = backup_hd(run, progs, compress=False)
    expect(res.status == 0, f"backup exit {res.status}", res)
    # The first read of F1.DAT's data past the block its header came in.
    when = nth_call(run, progs, "pread64", r"pread64\(\d+<[^>]*/F1\.DAT>, .*, \d+, [1-9]\d*\) = ", [],
                    ASK_SET + "<Enter>")
    drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, ASK_SET + "R<Enter>", name="load.toml")
    argv = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pread64",
            "-e", f"inject=pread64:error=EIO:when={when}", progs.flopload]
    res = qxrun.run_program(run, argv[0], argv[1:] + ["D:\\SET\\"], m, "FLOPLOAD.MSG")
    expect(res.saw("R - Retry"), "no box offering Retry", res)
    box = "\n".join(next(rows for _, rows in res.waits() if any("R - Retry" in r for r in rows)))
    expect("F1.DAT" in box and "F2.DAT" not in box, "the box is not at F1.DAT:\n" + box)
    expect(res.status == 0, f"exit {res.status}, not 0", res)
    expect("without errors" in res.log.splitlines()[-1], "the log does not end without errors", res)
    same_files(run, "c", "r", ["F0.DAT", "F1.DAT", "F2.DAT"])
    expect(not [n for n in os.listdir(os.path.join(run, "r")) if n.startswith("TMP")], "a temporary file is left")


# ------------------------------------------------------------------ floppies

SET_SCRIPT = "/BA:\r\n/S360K\r\n/FALL\r\n/EALL\r\n/COFF\r\n/NON\r\n/IC:\\*.*\r\n"


def three_disk_source(run):
    """Three files of 300,000 bytes: a set of three 360K disks, F1.DAT split
    from disk 1 to 2 and F2.DAT from disk 2 to 3."""
    files(run, "c", {f"F{i}.DAT": bytes((j * 7 + i) % 251 for j in range(300000)) for i in range(3)})


def backup_floppy(run, progs, keys, script=SET_SCRIPT, magazine="a", clock=None):
    with open(os.path.join(run, "e", "RT.SCR"), "w", newline="") as f:
        f.write(script)
    drives = {"C": ("fixed", "c"), "E": ("fixed", "e"), "A": ("360K", magazine)}
    extra = {"clock": clock} if clock else {}
    m = qxrun.write_machine(run, drives, keys, name="save.toml", **extra)
    return qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")


def restore_floppy(run, progs, keys, magazine="a", flags="/NON"):
    """flopload from drive A: into C: (host r); flags None: a run with
    prompting (the options menu's C, then the disk prompt, then the target)."""
    if os.path.exists(os.path.join(run, "r")):
        shutil.rmtree(os.path.join(run, "r"))
    drives = {"C": ("fixed", "r"), "E": ("fixed", "e"), "A": ("360K", magazine)}
    m = qxrun.write_machine(run, drives, keys, name="load.toml")
    return qxrun.run_program(run, progs.flopload, [flags] if flags else [], m, "FLOPLOAD.MSG")


RESTORE_ALL = "C<next A:>C<next A:>C<Enter>"


def whole_set_back(run, progs, res):
    """The set a run left reads back with mtools and restores byte for byte."""
    expect(res.status == 0, f"backup exit {res.status}", res)
    expect(roundtrip.disks_of_set(res.log) == 3, "not a set of three disks", res)
    src = roundtrip.host_view(os.path.join(run, "c"))
    roundtrip.check_floppies(run, progs, {"C\\" + k: v for k, v in src.items()}, 3)
    res = restore_floppy(run, progs, RESTORE_ALL)
    expect(res.status == 0, f"restore exit {res.status}", res)
    problems = roundtrip.compare(src, roundtrip.host_view(os.path.join(run, "r")), list(src))
    expect(not problems, "; ".join(problems))


def write_protected_disk_2(run, progs, used):
    """Disk 2 comes write-protected, blank (its format fails) or holding a
    file (its erase fails): the box says the disk is write-protected, not
    which step failed; the tab is taken off and Retry goes on; the set is
    whole."""
    protected_magazine(run, progs, used)
    res = backup_floppy(run, progs, "CC<next A:><protect A: on>C<protect A: off>R<next A:>C")
    expect(res.saw("Disk is write-protected"), "the box does not say the disk is write-protected", res)
    expect(not res.saw("cannot be formatted") and not res.saw("cannot be written"),
           "a box names the step, not the write protection", res)
    whole_set_back(run, progs, res)


def protected_magazine(run, progs, used):
    """The three-disk source; used: disks 1 and 2 formatted, 2 holding a file."""
    three_disk_source(run)
    mag = os.path.join(run, "a")
    os.makedirs(mag, exist_ok=True)
    if used:
        for n in (1, 2):
            r = subprocess.run([progs.qxpc, "newdisk", os.path.join(mag, f"disk00{n}.img"), "--media", "5.25DD",
                                "--format", "360K"], capture_output=True, text=True)
            expect(r.returncode == 0, "qxpc newdisk: " + r.stdout + r.stderr)
        with open(os.path.join(run, "note.txt"), "wb") as f:
            f.write(b"a file of someone else\r\n")
        r = subprocess.run(["mcopy", "-i", os.path.join(mag, "disk002.img"), os.path.join(run, "note.txt"), "::/"],
                           capture_output=True, text=True)
        expect(r.returncode == 0, "mcopy: " + r.stderr)


@case
def floppy_write_protected_blank(run, progs):
    write_protected_disk_2(run, progs, used=False)


@case
def floppy_write_protected_used(run, progs):
    write_protected_disk_2(run, progs, used=True)


@case
def floppy_write_protected_abort(run, progs):
    """Abort at the write-protect box of disk 2, blank or used: the run ends
    as aborted (205) and the log names the cause and the drive before the
    abort line."""
    for used in (False, True):
        sub = os.path.join(run, "used" if used else "blank")
        os.makedirs(sub)
        qxrun.work_drive(sub)
        protected_magazine(sub, progs, used)
        res = backup_floppy(sub, progs, "CC<next A:><protect A: on>CA<Enter>")
        expect(res.status == 205, f"used {used}: exit {res.status}, not 205", res)
        lines = res.log.split("\r\n")
        expect(lines[-3:-1] == ["A disk or file error occurred: A: (Disk is write-protected)",
                                "The run was aborted by the user."],
               f"used {used}: the log does not name the write-protected disk before the abort:\n" + res.log)


@case
def floppy_empty_drive_and_same_disk_again(run, progs):
    """At the request for disk 2 the drive is empty: the not-ready box; then
    disk 1 of the running set goes in again: refused with its number and set;
    then a new disk: the set is whole and disk 1 was not overwritten."""
    three_disk_source(run)
    res = backup_floppy(run, progs, "CC<eject A:>C<next A:>RC<next A:>C<next A:>C<Enter>")
    expect(res.saw("Check disk and drive door"), "no box for the empty drive", res)
    expect(res.saw("The disk in the drive is disk # 1"), "disk 1 of the running set not refused", res)
    whole_set_back(run, progs, res)


@case
def floppy_bad_sectors_on_disk_2(run, progs):
    """Disk 2 has bad sectors: the format marks their clusters bad, nothing is
    stored in them, the set is whole and fsck.fat finds nothing else."""
    three_disk_source(run)
    mag = os.path.join(run, "a")
    os.makedirs(mag, exist_ok=True)
    for n in (1, 2):
        r = subprocess.run([progs.qxpc, "newdisk", os.path.join(mag, f"disk00{n}.img"), "--media", "5.25DD"],
                           capture_output=True, text=True)
        expect(r.returncode == 0, "qxpc newdisk: " + r.stdout + r.stderr)
    with open(os.path.join(mag, "disk002.img.meta"), "a") as f:
        f.write("bad = [[5, 1, 3], [20, 0, 7]]\n")
    res = backup_floppy(run, progs, "CC<next A:>C<next A:>C<Enter>")
    whole_set_back(run, progs, res)
    # 360K: 1 boot sector, two FATs of 2 sectors, 7 root sectors, then
    # clusters of 2 sectors from cluster 2; sector (c, h, s) is LBA (c*2+h)*9+s-1.
    with open(os.path.join(mag, "disk002.img"), "rb") as f:
        img = f.read()
    for c, h, sec in ((5, 1, 3), (20, 0, 7)):
        cluster = ((c * 2 + h) * 9 + sec - 1 - 12) // 2 + 2
        expect(fat12_entry(img, cluster) == 0xFF7, f"cluster {cluster} over a bad sector not marked bad")


def fat12_entry(img, n):
    off = 512 + n * 3 // 2
    v = img[off] | img[off + 1] << 8
    return v >> 4 if n & 1 else v & 0xFFF


@case
def floppy_other_sets_disk(run, progs):
    """Disk 2 of the magazine belongs to another set: the run asks before it
    erases it (erase by prompt), 1 erases that disk, the set is whole."""
    three_disk_source(run)
    other = os.path.join(run, "other")
    os.makedirs(other)
    # A one-disk set made earlier (another clock, so another set).
    files(run, "o", {"OLD.TXT": b"an older set\r\n" * 100})
    os.rename(os.path.join(run, "c"), os.path.join(run, "c.keep"))
    os.rename(os.path.join(run, "o"), os.path.join(run, "c"))
    res = backup_floppy(run, progs, "CC<Enter>", magazine="other", clock="1992-11-01T10:00:00")
    expect(res.status == 0, f"the older set: exit {res.status}", res)
    os.rename(os.path.join(run, "c"), os.path.join(run, "o"))
    os.rename(os.path.join(run, "c.keep"), os.path.join(run, "c"))
    mag = os.path.join(run, "a")
    os.makedirs(mag, exist_ok=True)
    subprocess.run([progs.qxpc, "newdisk", os.path.join(mag, "disk001.img"), "--media", "5.25DD"], check=True,
                   capture_output=True)
    shutil.copy(os.path.join(other, "disk001.img"), os.path.join(mag, "disk002.img"))
    script = SET_SCRIPT.replace("/EALL", "/EPROMPT")
    res = backup_floppy(run, progs, "CC<next A:>C1<next A:>C<Enter>", script=script)
    log = res.log
    expect(res.saw("1   - Erase this disk"), "no question before another set's disk is erased", res)
    whole_set_back(run, progs, res)
    expect("OLD.TXT" not in log, "the other set's file is named as part of this set")


def words(n, seed=5):
    import random
    r = random.Random(seed)
    vocab = ["".join(r.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(r.randint(3, 9))) for _ in range(20000)]
    return " ".join(r.choice(vocab) for _ in range(n // 4)).encode()[:n]


@case
def floppy_source_fails_after_the_split(run, progs):
    """F.DAT, read from a floppy in B:, goes on onto a later disk of the set;
    then a sector of it cannot be read. Stored unchanged or compressed, the
    box offers no Retry (R is not taken); Continue skips F.DAT as bad and
    removes its piece from the disk in hand, AFTER.TXT is stored, and the set
    restores AFTER.TXT whole and F.DAT not at all (named, exit 220). Without
    prompting (/NON) no box is shown: the file is skipped the same way, and
    the log names the cause."""
    table = [  # compression, prompting, F.DAT, its offset read bad, backup keys, restore keys
        (False, True, os.urandom(600000), 500000, "CCC<next A:>C" + "RC<Enter>", "C<next A:>CC<Enter>"),
        (True, True, words(1300000), 1300000 - 4 * 512, "CCC<next A:>C<next A:>C" + "RC<Enter>",
         "C<next A:>C<next A:>CC<Enter>"),
        (False, False, os.urandom(600000), 500000, "CC<next A:>C", "C<next A:>CC<Enter>"),
        (True, False, words(1300000), 1300000 - 4 * 512, "CC<next A:>C<next A:>C",
         "C<next A:>C<next A:>CC<Enter>"),
    ]
    for compress, asked, data, bad_at, keys, restore_keys in table:
        sub = os.path.join(run, ("on" if compress else "off") + ("-asked" if asked else "-unattended"))
        os.makedirs(sub)
        qxrun.work_drive(sub)
        src = os.path.join(sub, "src")
        files(sub, "src", {"F.DAT": data, "AFTER.TXT": text_file(9, 2000)})
        img = os.path.join(sub, "b.img")
        subprocess.run(["mkfs.fat", "-C", "-n", "SRC", "--invariant", img, "1440"], check=True, capture_output=True)
        for name in ("F.DAT", "AFTER.TXT"):   # F.DAT first: its clusters follow the root directory
            subprocess.run(["mcopy", "-i", img, os.path.join(src, name), "::/"], check=True, capture_output=True,
                           env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"}))
        lba = 33 + bad_at // 512
        with open(img + ".meta", "w") as f:
            f.write(f'media = "3.5HD"\ncylinders = 80\nsectors = 18\nbad = [[{lba // 36}, {lba // 18 % 2}, '
                    f'{lba % 18 + 1}]]\n')
        script = SET_SCRIPT.replace("/COFF", "/CON" if compress else "/COFF").replace("/IC:\\*.*", "/IB:\\*.*")
        if asked:
            script = script.replace("/NON", "/NOFF")
        with open(os.path.join(sub, "e", "RT.SCR"), "w", newline="") as f:
            f.write(script)
        m = qxrun.write_machine(sub, {"C": ("fixed", "c"), "E": ("fixed", "e"), "A": ("360K", "a")}, keys,
                                name="save.toml")
        with open(m, "a") as f:
            f.write('[drive.B]\nkind = "1.44M"\nimage = "b.img"\n')
        res = qxrun.run_program(sub, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
        what = ("compressed" if compress else "stored") + (", asked" if asked else ", unattended")
        expect("Continued     F.DAT" in res.log, f"{what}: F.DAT did not go on onto another disk\n" + res.log, res)
        box = [w for w in res.waits() if any("Data error" in line for line in w[1])]
        if asked:
            expect(box, f"{what}: no box for the unreadable sector", res)
            expect(not any("Retry" in line for line in box[0][1]), f"{what}: Retry offered\n" + "\n".join(box[0][1]))
        else:
            expect(not box, f"{what}: a box waits for a key\n" + "\n".join(box[0][1]) if box else "")
        expect("Skipped after an error: B:\\F.DAT (Data error (CRC))" in res.log,
               f"{what}: F.DAT not logged as skipped with its cause\n" + res.log)
        expect(res.saw("Some files could not be backed up"), f"{what}: no end box for a skipped file", res)
        last = sorted(n for n in os.listdir(os.path.join(sub, "a")) if n.endswith(".img"))[-1]
        r = subprocess.run(["mdir", "-/", "-b", "-i", os.path.join(sub, "a", last), "::"], capture_output=True,
                           text=True, env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"}))
        expect("F." not in r.stdout, f"{what}: a piece of F.DAT is left on the last disk:\n{r.stdout}")
        expect("AFTER." in r.stdout, f"{what}: AFTER.TXT is not on the last disk:\n{r.stdout}")
        # Restored to B:, here a fixed disk.
        m = qxrun.write_machine(sub, {"B": ("fixed", "r"), "E": ("fixed", "e"), "A": ("360K", "a")}, restore_keys,
                                name="load.toml")
        res = qxrun.run_program(sub, progs.flopload, ["/NON"], m, "FLOPLOAD.MSG")
        expect(res.status == 220, f"{what}: restore exit {res.status}, not 220", res)
        got = roundtrip.host_view(os.path.join(sub, "r"))
        expect(sorted(got) == ["AFTER.TXT"], f"{what}: restored {sorted(got)}\n" + res.log)
        expect(got["AFTER.TXT"][0] == text_file(9, 2000), f"{what}: AFTER.TXT differs")
        expect("F.DAT" in res.log.split("Not restored")[-1], f"{what}: the restore does not name F.DAT\n" + res.log)


@case
def floppy_damaged_directory_name(run, progs):
    """One bit of a directory name flipped on a floppy of the set (DOC to
    dOC): flopload names the directory and its files as not restored and
    ends short of them (158), qxtool list names it and ends with 1; the file
    beside it comes back byte for byte."""
    files(run, "c", {"TOP.TXT": text_file(0, 3000)})
    files(run, os.path.join("c", "DOC"), {"A.TXT": text_file(1, 2000), "B.TXT": text_file(2, 2000)})
    res = backup_floppy(run, progs, "CC<Enter>", script=SET_SCRIPT + "/IC:\\DOC\\*.*\r\n")
    expect(res.status == 0, f"backup exit {res.status}", res)
    img = os.path.join(run, "a", "disk001.img")
    data = bytearray(open(img, "rb").read())
    at = data.find(b"DOC        \x10")
    expect(at > 0, "no entry DOC on the disk")
    data[at] ^= 0x20
    open(img, "wb").write(data)
    res = restore_floppy(run, progs, "CC<Enter>")
    expect(res.status == 158, f"restore exit {res.status}, not 158", res)
    expect("Not restored after an error: A:\\C\\dOC\\" in res.log, "the log does not name the directory", res)
    expect("Only 1 of the set's 3 files were found." in res.log, "the restore does not say the set is short", res)
    same_files(run, "c", "r", ["TOP.TXT"])
    r = subprocess.run([progs.qxtool, "list", img], capture_output=True, text=True)
    expect(r.returncode == 1, f"qxtool list exit {r.returncode}: {r.stdout}")
    expect("C\\dOC: not a DOS name; passed over" in r.stdout, "qxtool list does not name the directory: " + r.stdout)


@case
def backup_floppy_aborted(run, progs):
    """A one-disk floppy set aborted between its files (Esc, Y): exit 205,
    and the disk's header does not mark the set complete, so qxtool takes
    the set as going on past the disk."""
    files(run, "c", {f"F{i}.DAT": text_file(i, 20000) for i in range(3)})
    res = backup_floppy(run, progs, "CC<!Esc>Y<Enter>")
    expect(res.status == 205, f"exit {res.status}, not 205", res)
    img = os.path.join(run, "a", "disk001.img")
    head = subprocess.run(["mtype", "-i", img, "::BACKUPKZ.{@}"], capture_output=True,
                          env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"})).stdout
    expect(len(head) == 397, f"the header is {len(head)} bytes")
    expect(not head[8] & 8, f"the header's status {head[8]} marks the set complete")
    r = subprocess.run([progs.qxtool, "list", img], capture_output=True, text=True)
    expect("1 disk or more" in r.stdout, "qxtool list takes the set as whole:\n" + r.stdout)


@case
def restore_missing_disk(run, progs):
    """Disk 2 of 3 is missing: disk 3 offered in its place is refused; Abort
    ends the run (205); F0.DAT, whole on disk 1, is back byte for byte, and
    F1.DAT, split onto disk 2, is not left as a wrong or cut file."""
    three_disk_source(run)
    res = backup_floppy(run, progs, "CC<next A:>C<next A:>C<Enter>")
    expect(res.status == 0, f"backup exit {res.status}", res)
    os.remove(os.path.join(run, "a", "disk002.img"))
    res = restore_floppy(run, progs, "C<next A:>CA<Enter><Enter>")
    expect(res.status == 205, f"exit {res.status}, not 205", res)
    got = roundtrip.host_view(os.path.join(run, "r"))
    src = roundtrip.host_view(os.path.join(run, "c"))
    expect("F0.DAT" in got, "F0.DAT not restored")
    problems = roundtrip.compare(src, {k: v for k, v in got.items() if k == "F0.DAT"}, ["F0.DAT"])
    expect(not problems, "; ".join(problems))
    expect("F1.DAT" not in got or got["F1.DAT"] == src["F1.DAT"], "F1.DAT left cut short", res)


@case
def restore_disk_changed_at_the_target_prompt(run, progs):
    """The user puts disk 2 in while the target prompt is shown: the disk
    whose header was read is gone, so disk 1 is asked for again (not disk 2
    restored as disk 1, which wrote a file of the wrong bytes under its real
    name); with disk 1 back the set restores byte for byte."""
    three_disk_source(run)
    res = backup_floppy(run, progs, "CC<next A:>C<next A:>C<Enter>")
    expect(res.status == 0, f"backup exit {res.status}", res)
    res = restore_floppy(run, progs, "CC<next A:><Enter><insert A: disk001.img>C<next A:>C<next A:>C<Enter>",
                         flags=None)
    expect(res.status == 0, f"restore exit {res.status}", res)
    expect(res.log.count("Disk 1 of 3 is ready") == 2, "disk 1 is not asked for again:\n" + res.log, res)
    same_files(run, "c", "r", ["F0.DAT", "F1.DAT", "F2.DAT"])


@case
def restore_damaged_fat(run, progs):
    """The FAT of disk 3 is damaged past its first clusters (both copies), so
    its set header still reads but the rest of F2.DAT does not: the error box,
    Continue passes F2.DAT over (exit 220, named in the log, not left cut
    short); F0.DAT and F1.DAT come back byte for byte."""
    three_disk_source(run)
    res = backup_floppy(run, progs, "CC<next A:>C<next A:>C<Enter>")
    expect(res.status == 0, f"backup exit {res.status}", res)
    img = os.path.join(run, "a", "disk003.img")
    data = bytearray(open(img, "rb").read())
    for fat in (512, 512 + 2 * 512):             # the two 2-sector FATs of a 360K disk
        data[fat + 9:fat + 200] = bytes([0xA5]) * 191   # entries from cluster 6 on
    open(img, "wb").write(data)
    res = restore_floppy(run, progs, "CC<Enter><next A:>C<next A:>C" + "C" * 4 + "<Enter>", flags=None)
    expect(res.saw("A disk or file error occurred"), "no box for the damaged FAT", res)
    expect(res.status == 220, f"exit {res.status}, not 220", res)
    expect("Not restored after an error: C:\\F2.DAT" in res.log, "the log does not name C:\\F2.DAT", res)
    expect_logged_outcomes(res, ["F0.DAT", "F1.DAT"], ["F2.DAT"])
    got = roundtrip.host_view(os.path.join(run, "r"))
    src = roundtrip.host_view(os.path.join(run, "c"))
    problems = roundtrip.compare(src, {k: v for k, v in got.items() if k != "F2.DAT"}, ["F0.DAT", "F1.DAT"])
    expect(not problems, "; ".join(problems))
    expect("F2.DAT" not in got or got["F2.DAT"][0] == src["F2.DAT"][0], "F2.DAT left cut short or wrong")


@case
def restore_unreadable_sector_in_piece(run, progs):
    """A sector inside F0.DAT on disk 1 reads with a CRC error: the error box,
    Continue passes the file over (exit 220, named in the log), F1.DAT and
    F2.DAT come back byte for byte across their disks."""
    three_disk_source(run)
    res = backup_floppy(run, progs, "CC<next A:>C<next A:>C<Enter>")
    expect(res.status == 0, f"backup exit {res.status}", res)
    with open(os.path.join(run, "a", "disk001.img.meta"), "a") as f:
        f.write("bad = [[10, 0, 4]]\n")         # cylinder 10: well inside F0.DAT
    res = restore_floppy(run, progs, "CC<next A:>C<next A:>C<Enter>")
    expect(res.status == 220, f"exit {res.status}, not 220", res)
    expect("C:\\F0.DAT" in res.log and "Not restored" in res.log, "the log does not name C:\\F0.DAT", res)
    src = roundtrip.host_view(os.path.join(run, "c"))
    got = roundtrip.host_view(os.path.join(run, "r"))
    problems = roundtrip.compare(src, {k: v for k, v in got.items() if k != "F0.DAT"}, ["F1.DAT", "F2.DAT"])
    expect(not problems, "; ".join(problems))


@case
def restore_unattended_waits_for_no_key(run, progs):
    """A restore without prompting (/NON) from a set directory, given no key
    at all: a file that cannot be opened, a CRC error and an existing file
    (no /O answer) are each passed over, counted as not restored and named
    in the log with their cause; the existing file is kept as it was; the
    other files come back; the run ends with 220, never waiting. A set
    directory whose header is damaged ends the run (158), the log naming it."""
    files(run, "c", {f"F{i}.DAT": text_file(i) for i in range(5)})
    res = backup_hd(run, progs)
    expect(res.status == 0, f"backup exit {res.status}", res)
    os.chmod(os.path.join(run, "d", "SET", "C", "F1.{01"), 0)
    piece = os.path.join(run, "d", "SET", "C", "F2.{01")
    data = bytearray(open(piece, "rb").read())
    data[20] ^= 0xFF                          # crc_low of the compressed-file header
    open(piece, "wb").write(data)
    files(run, "r", {"F3.DAT": b"the user's own F3"})
    drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, "", name="load.toml")
    res = qxrun.run_program(run, progs.flopload, ["D:\\SET\\", "/NON"], m, "FLOPLOAD.MSG", unprivileged=True)
    expect(res.status == 220, f"exit {res.status}, not 220", res)
    expect("key script is used up" not in res.stderr + res.screens, "the run waited for a key", res)
    lines = res.log.splitlines()
    for what, cause in (("D:\\SET\\C\\F1.{01", "(Access denied)"), ("D:\\SET\\C\\F2.{01", "CRC error"),
                        ("C:\\F3.DAT", "This file exists already:")):
        expect(any(what in l and cause in l for l in lines), f"the log does not name {what} with {cause}:\n" + res.log)
    expect("Restore ended; 3 file(s) not restored." in res.log, "the log does not count the 3 files:\n" + res.log)
    expect_logged_outcomes(res, ["F0.DAT", "F4.DAT"], ["F1.DAT", "F2.DAT", "F3.DAT"])
    with open(os.path.join(run, "r", "F3.DAT"), "rb") as f:
        expect(f.read() == b"the user's own F3", "the existing F3.DAT was overwritten without /OOVER")
    same_files(run, "c", "r", ["F0.DAT", "F4.DAT"])
    # The set directory's header damaged: no box, the run ends and says why.
    os.chmod(os.path.join(run, "d", "SET", "C", "F1.{01"), 0o644)
    header = os.path.join(run, "d", "SET", "BACKUPKZ.{@}")
    good = open(header, "rb").read()
    for offset, said in ((89, "This disk has no valid set header. D:\\SET\\BACKUPKZ.{@}"),   # est empty
                         (0, "The disk in the drive is disk # 0 D:\\SET\\BACKUPKZ.{@}")):    # not disk 1
        with open(header, "wb") as f:
            f.write(good[:offset] + b"\0" + good[offset + 1:])
        res = qxrun.run_program(run, progs.flopload, ["D:\\SET\\", "/NON"], m, "FLOPLOAD.MSG")
        expect(res.status == 158, f"damaged header: exit {res.status}, not 158", res)
        expect(said in res.log, "the log does not name the damaged header:\n" + res.log)


@case
def restore_unattended_directory_cannot_be_made(run, progs):
    """A restore without prompting whose target directory cannot be made (a
    set of drive A:'s DOC\\, restored onto a write-protected blank disk):
    the error box of the directory is answered as every other box of such a
    run, never waited on; the log names the directory and the cause, and the
    run ends as a bad end (158), not as a user's abort."""
    img = os.path.join(run, "a", "disk001.img")
    os.makedirs(os.path.dirname(img))

    def qxpc(*args):
        subprocess.run([progs.qxpc, "--drive", "A=360K:" + img] + list(args), check=True, cwd=run,
                       env=qxrun.child_env(), stdout=subprocess.DEVNULL)
    qxpc("newdisk", img, "--media", "5.25DD", "--format", "360K")
    qxpc("mkdir", "A:\\DOC")
    files(run, "h", {"B.TXT": b"bee\r\n"})
    qxpc("copy", os.path.join(run, "h", "B.TXT"), "A:\\DOC\\B.TXT")
    with open(os.path.join(run, "e", "RT.SCR"), "w", newline="") as f:
        f.write("/BD:\\SET\\\r\n/COFF\r\n/NON\r\n/IA:\\DOC\\*.*\r\n")
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("360K", "a")}
    res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"],
                            qxrun.write_machine(run, drives, "", name="save.toml"), "FLOPSAVE.MSG")
    expect(res.status == 0, f"backup exit {res.status}", res)
    os.remove(img)
    qxpc("newdisk", img, "--media", "5.25DD", "--format", "360K")
    with open(img + ".meta", "w") as f:
        f.write('media = "5.25DD"\nwrite_protected = true\n')
    res = qxrun.run_program(run, progs.flopload, ["D:\\SET\\", "/NON"],
                            qxrun.write_machine(run, drives, "", name="load.toml"), "FLOPLOAD.MSG")
    expect("key script is used up" not in res.stderr + res.screens, "the run waited for a key", res)
    expect(res.status == 158, f"exit {res.status}, not 158", res)
    expect("A disk or file error occurred: A:\\DOC (Disk is write-protected)" in res.log,
           "the log does not name the directory and the cause:\n" + res.log)
    expect("aborted by the user" not in res.log, "the log blames a user:\n" + res.log)


def main():
    qxrun.run_cases(__doc__, CASES, "qx-faults-", KNOWN_FAULTS)


if __name__ == "__main__":
    main()
