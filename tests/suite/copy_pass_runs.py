#!/usr/bin/env python3
"""Whole runs of flopsave's copy pass at its edges: names that a compressed
copy could take from another file, directories and empty files on a disk
with no room left, stored names too long for DOS, sets restored onto a
machine without one of their drives, stored names of other writers, and the
number of files one set can count. Every run's set is read back twice, by
`qxtool extract` and by `flopload`, and every selected file compared.

  copy_pass_runs.py --build BUILD [CASE...]"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qxrun  # noqa: E402
import roundtrip  # noqa: E402

CASES = []


def case(fn):
    CASES.append(fn)
    return fn


Check = qxrun.Check
expect = qxrun.expect


def text(n, seed=0):
    return (b"floppy disk backup %d " % seed * (n // 20 + 1))[:n]


def put(root, table):
    """table: {DOS path below the drive root: bytes}, into the host folder root."""
    for path, data in table.items():
        host = os.path.join(root, *path.split("\\"))
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(data)


def include_dirs(table, drive="C"):
    return sorted({(drive, p.rsplit("\\", 1)[0] + "\\" if "\\" in p else "") for p in table})


def backup(run, progs, target, compress, dirs):
    qxrun.work_drive(run)
    return roundtrip.run_backup(run, progs, target, compress, dirs, "script")


def good_backup(res):
    expect(res.status == 0, f"flopsave exit {res.status}: {res.stderr.strip()}", res)
    expect("without errors" in res.screens, "no good end box", res)


def set_sources(run, target, res):
    """What qxtool extract reads: the set directory, or the disks of the run."""
    if target == "hd":
        return [os.path.join(run, "d", "SET")]
    n = roundtrip.disks_of_set(res.log)
    mag = os.path.join(run, "a")
    return [os.path.join(mag, i) for i in sorted(os.listdir(mag)) if i.endswith(".img")][:n]


def read_back(run, progs, target, res, want):
    """The set by qxtool extract and by flopload: both give every file of
    `want` ({DOS path on C: below the root: bytes}) and nothing else."""
    out = os.path.join(run, "x")
    shutil.rmtree(out, ignore_errors=True)
    r = subprocess.run([progs.qxtool, "extract"] + set_sources(run, target, res) + ["--to", out, "-q"],
                       capture_output=True, text=True)
    expect(r.returncode == 0, f"qxtool extract exit {r.returncode}: {r.stdout}{r.stderr}")
    got = {k: v[0] for k, v in roundtrip.host_view(out).items()}
    expect(got == {"C\\" + k: v for k, v in want.items()},
           "qxtool extract gives %s" % sorted(set(got) ^ {"C\\" + k for k in want}))
    res = roundtrip.run_restore(run, progs, target)
    expect(res.status == 0, f"flopload exit {res.status}", res)
    got = {k: v[0] for k, v in roundtrip.host_view(os.path.join(run, "r")).items()}
    expect(got == want, "flopload restores %s differently" % sorted(k for k in set(got) | set(want)
                                                                    if got.get(k) != want.get(k)))


def round_trip(run, progs, target, compress, table):
    put(os.path.join(run, "c"), table)
    res = backup(run, progs, target, compress, include_dirs(table))
    good_backup(res)
    read_back(run, progs, target, res, table)
    return res


def free_after(base, progs, target, table):
    """Free bytes on disk 1 after a set of `table` alone (compression off)."""
    run = os.path.join(base, "measure")
    os.makedirs(run)
    put(os.path.join(run, "c"), table)
    res = backup(run, progs, target, False, include_dirs(table))
    good_backup(res)
    free = roundtrip.free_bytes(os.path.join(run, "a", "disk001.img"))
    shutil.rmtree(run, onerror=roundtrip._force)
    return free


def filling(run, progs, target, leave):
    """A.DAT sized so that disk 1 keeps `leave` bytes free after it."""
    size = {"360K": 300_000, "720K": 600_000, "1.2M": 1_000_000, "1.44M": 1_200_000}[target]
    data = bytes((i * 31) % 253 for i in range(size))
    free = free_after(run, progs, target, {"A.DAT": data})
    return bytes((i * 31) % 253 for i in range(size + free - leave))


# ------------------------------------------------------------------ the runs

@case
def stored_names_of_one_directory(run, progs):
    """A.TXT compresses to a name N.{hh; A.{01 and A.{02 (one too small to
    compress, one that does not pay) are stored under their own names, and a
    directory B.{01 holds files of its own include: no name is taken twice,
    on a hard disk and on floppies."""
    table = {"BR\\A.TXT": text(20000, 1), "BR\\A.{01": b"the user's own\r\n", "BR\\A.{02": os.urandom(3000),
             "BR\\B.TXT": text(20000, 2), "BR\\B.{01\\IN.TXT": text(9000, 3)}
    for target in ("hd", "1.44M"):
        sub = os.path.join(run, target)
        os.makedirs(sub)
        round_trip(sub, progs, target, True, table)


@case
def directories_on_a_disk_with_one_cluster_left(run, progs):
    """Disk 1 keeps one cluster after A.DAT; the next include needs \\C\\P and
    \\C\\P\\Q: the set goes on to disk 2 and makes them there."""
    table = {"A.DAT": filling(run, progs, "360K", 1024), "P\\Q\\Q.TXT": text(3000)}
    res = round_trip(run, progs, "360K", False, table)
    expect(roundtrip.disks_of_set(res.log) == 2, "not a set of two disks", res)


@case
def empty_files_after_an_exactly_full_disk(run, progs):
    """A.DAT fills disk 1 to the byte; twenty empty files follow, more than
    the directory's last cluster holds: all of them go on disk 2."""
    table = {"A.DAT": filling(run, progs, "1.44M", 0)}
    table.update({f"E{i:02d}": b"" for i in range(20)})
    res = round_trip(run, progs, "1.44M", False, table)
    expect(roundtrip.free_bytes(os.path.join(run, "a", "disk001.img")) == 0, "disk 1 not filled to the byte")
    expect(roundtrip.disks_of_set(res.log) == 2, "not a set of two disks", res)


@case
def compressed_name_longer_than_dos_takes(run, progs):
    """ABCDEFGH in a directory deep enough that A:\\C\\...\\ABCDEFGH (or
    D:\\SET\\C\\...) is exactly DOS's 66 characters: its compressed name
    ABCDEFGH.{01 would not fit, so it is stored under its own name; a file
    of a shorter name beside it is still compressed."""
    for target, dirs in (("1.44M", "DIRECTO1\\DIRECTO2\\DIRECTO3\\DIRECTO4\\DIRECTO5\\DIR6789"),
                         ("hd", "DIRECTO1\\DIRECTO2\\DIRECTO3\\DIRECTO4\\DIRECTO5\\DIR")):
        sub = os.path.join(run, target)
        os.makedirs(sub)
        table = {dirs + "\\ABCDEFGH": text(20000, 4), dirs + "\\AB": text(20000, 5)}
        root = "A:\\C\\" if target != "hd" else "D:\\SET\\C\\"
        expect(len(root + dirs + "\\ABCDEFGH") == 66, "the fixture is not at DOS's limit")
        res = round_trip(sub, progs, target, True, table)
        expect(f"{root}{dirs}\\ABCDEFGH\r\n" in res.log, "ABCDEFGH not logged as stored unchanged")
        expect(f"{root}{dirs}\\AB.{{01" in res.log, "AB not stored compressed")


@case
def restore_onto_a_machine_without_a_source_drive(run, progs):
    """A set of C: and F: restored unattended where there is no F:: C:'s
    files come back, F:'s are counted bad and named with the cause (exit
    220), no box waits."""
    put(os.path.join(run, "c"), {"DOC\\A.TXT": text(20000, 6), "B.DAT": os.urandom(5000)})
    put(os.path.join(run, "f"), {"DATA\\F.TXT": text(20000, 7), "G.DAT": b"g\r\n"})
    roundtrip.DRIVES[:] = ["C", "F"]
    try:
        res = backup(run, progs, "hd", True, [("C", ""), ("C", "DOC\\"), ("F", ""), ("F", "DATA\\")])
    finally:
        roundtrip.DRIVES[:] = ["C"]
    good_backup(res)
    res = roundtrip.run_restore(run, progs, "hd")   # C: D: E: A: only
    expect(res.status == 220, f"flopload exit {res.status}, not 220", res)
    got = roundtrip.host_view(os.path.join(run, "r"))
    src = roundtrip.host_view(os.path.join(run, "c"))
    expect(sorted(got) == sorted(src), f"restored {sorted(got)}", res)
    expect(not roundtrip.compare(src, got, list(src)), "C:'s files differ")
    expect("Invalid drive F:\\" in res.log, "the log does not name the missing drive\n" + res.log)
    for stored in ("F\\DATA\\F.{01", "F\\G.DAT"):
        expect(f"Not restored after an error: D:\\SET\\{stored}" in res.log, f"{stored} not named\n" + res.log)
    expect("2 file(s) not restored" in res.log, "the end does not count F:'s two files\n" + res.log)


@case
def a_stored_name_of_another_writer(run, progs):
    """REPORT.{ZZ, a compressed file under a name of a brace and two
    characters that this program does not write, is expanded to the name
    its header keeps."""
    table = {"REPORT.TXT": text(20000, 8), "README": b"plain\r\n"}
    put(os.path.join(run, "c"), table)
    res = backup(run, progs, "hd", True, include_dirs(table))
    good_backup(res)
    os.rename(os.path.join(run, "d", "SET", "C", "REPORT.{01"), os.path.join(run, "d", "SET", "C", "REPORT.{ZZ"))
    read_back(run, progs, "hd", res, table)


def many_files(run, count):
    """`count` empty files in two directories (DOS numbers a directory's
    entries in 16 bits, so one directory could not hold them all)."""
    for i in range(count):
        d = os.path.join(run, "c", f"MANY{i % 2}")
        os.makedirs(d, exist_ok=True)
        open(os.path.join(d, f"F{i:07d}"), "wb").close()
    return [("C", "MANY0\\"), ("C", "MANY1\\")]


@case
def more_files_than_a_set_counts(run, progs):
    """65,536 files are refused before anything is written: the log says how
    many and how to split them, the unattended run ends (158), no set; 65,535
    are counted as they are (the disk-count question follows)."""
    dirs = many_files(run, 65536)
    res = backup(run, progs, "hd", False, dirs)
    expect(res.status == 158, f"exit {res.status}, not 158", res)
    expect("65536 files are selected; one set holds at most 65535. Split them over several backups" in res.log,
           "the log does not say how many files and how to split them\n" + res.log)
    expect(not os.path.exists(os.path.join(run, "d", "SET", "C")), "files were stored")
    os.remove(os.path.join(run, "c", "MANY0", "F0000000"))
    shutil.rmtree(os.path.join(run, "d"), ignore_errors=True)
    with open(os.path.join(run, "e", "RT.SCR"), "wb") as f:
        f.write(roundtrip.make_script("1.44M", False, dirs).encode())
    m = qxrun.write_machine(run, {"C": ("fixed", "c"), "E": ("fixed", "e"), "A": ("1.44M", "a")}, "A<Enter>",
                            name="save.toml")
    res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
    expect(res.saw("Estimated number of disks"), "no disk-count question for 65535 files", res)
    expect("files are selected" not in res.log, "65535 files refused\n" + res.log)
    expect(res.status == 205, f"exit {res.status}, not 205 (aborted at the question)", res)


def main():
    qxrun.run_cases(__doc__, CASES, "qx-copypass-")


if __name__ == "__main__":
    main()
