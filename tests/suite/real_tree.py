#!/usr/bin/env python3
"""A tree of real-world shapes through flopsave and flopload: long names,
blanks, dot files, mixed case, a case collision, code page letters, names
outside the code page, symbolic links, a socket, a directory deeper than DOS
reaches, empty files and a file split over disks. Backed up into a hard-disk
directory and onto 1.44M and 360K sets, restored into an empty drive: every
regular file DOS can reach comes back byte for byte under its DOS name, every
other entry is named in the machine's report, and the names file lists each
alias with its host path. The scripts come from qxtool script.

  real_tree.py --build BUILD [--target hd|1.44M|360K]... [--keep DIR]"""
import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qxrun  # noqa: E402
import roundtrip  # noqa: E402

DEEP = "/".join(f"LEVEL0{i}" for i in range(1, 8))  # 7 directories, 55 characters of DOS path
DEEP_DOS = DEEP.replace("/", "\\")

# Host path, the DOS path it is seen under (None: not reachable), content.
# The DOS paths are the rule's as documented, written out by hand.
FILES = [
    ("README.Debian", "README~1.DEB", b"Debian notes\n"),
    ("sources.list", "SOURCE~1.LIS", b"deb http://deb.example/ stable main\n"),
    ("Makefile", "MAKEFILE", b"all:\n\ttrue\n"),
    ("readme.txt", "README.TXT", b"lower case, a valid name\n"),
    ("NOTES.TXT", "NOTES.TXT", b"the upper-case one keeps its name\n"),
    ("Notes.txt", "NOTES~1.TXT", b"the other one of the collision\n"),
    (".bashrc", "BASHRC~1", b"alias ll='ls -l'\n"),
    ("empty", "EMPTY", b""),
    (".empty-too", "EMPTY-~1", b""),
    ("Müller.txt", "MÜLLER.TXT", b"code page letters\n"),
    ("日記.txt", "__~1.TXT", b"characters outside the code page\n"),
    ("big archive.bin", "BIGARC~1.BIN", None),  # random bytes, filled in below
    ("My Documents/letter to Bob.txt", "MYDOCU~1\\LETTER~1.TXT", b"Dear Bob,\r\n" * 40),
    ("My Documents/Budget 2024.xls", "MYDOCU~1\\BUDGET~1.XLS", b"2024" * 300),
    ("My Documents/Budget 2025.xls", "MYDOCU~1\\BUDGET~2.XLS", b"2025" * 300),
    ("My Documents/EMPTY.DAT", "MYDOCU~1\\EMPTY.DAT", b""),
    (".config/app.conf", "CONFIG~1\\APP~1.CON", b"[app]\nkey = value\n"),
    (".config/settings.ini", "CONFIG~1\\SETTINGS.INI", b"x=1\n"),
    ("Straße/Übersicht.doc", "STRAßE\\ÜBERSI~1.DOC", b"overview\n"),
    ("Straße/kurz.txt", "STRAßE\\KURZ.TXT", b"short\n"),
] + [
    ("/".join(f"LEVEL0{k}" for k in range(1, i + 1)) + f"/F{i}.TXT",
     "\\".join(f"LEVEL0{k}" for k in range(1, i + 1)) + f"\\F{i}.TXT", f"level {i}\n".encode())
    for i in range(1, 8)
] + [
    (DEEP + "/too deep for DOS/LOST.TXT", None, b"below DOS's deepest path\n"),
]
# The directories that get an alias, with it.
DIR_ALIASES = {"My Documents": "MYDOCU~1", ".config": "CONFIG~1"}
# What DOS cannot reach, as the names file gives the reason.
UNREACHABLE = {
    "link-to-etc": "symbolic link, not followed",
    "readme.lnk": "symbolic link, not followed",
    "agent.sock": "socket",
    DEEP + "/too deep for DOS": "deeper than DOS's 63-character paths",
}
# Every directory DOS reaches: one include each, as qxtool script writes them.
INCLUDES = ["", "MYDOCU~1\\", "CONFIG~1\\", "STRAßE\\"] + [
    "\\".join(f"LEVEL0{k}" for k in range(1, i + 1)) + "\\" for i in range(1, 8)]


class Failure(Exception):
    pass


def make_tree(src):
    """The tree in `src`; the socket stays bound while the runs go."""
    rng = random.Random(19)
    for path, _, data in FILES:
        full = os.path.join(src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if data is None:
            data = bytes(rng.getrandbits(8) for _ in range(520_000))  # over one 360K disk
        with open(full, "wb") as f:
            f.write(data)
    os.symlink("/etc", os.path.join(src, "link-to-etc"))
    os.symlink("README.Debian", os.path.join(src, "readme.lnk"))
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(os.path.join(src, "agent.sock"))
    return sock


def write_scripts(run, progs, target):
    """The backup scripts for the tree, written by qxtool script through the
    machine's DOS: the set's settings and an /I line for every directory DOS
    reaches. The script names, each checked against INCLUDES."""
    lines = ["/BD:\\SET\\"] if target == "hd" else ["/BA:", "/S" + roundtrip.SIZE_SCRIPT[target], "/FALL", "/EALL"]
    lines += ["/CON" if target != "360K" else "/COFF", "/NON"]
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, "", name="tool.toml")
    r = subprocess.run([progs.qxtool, "script", "C:\\", "--to", "E:\\TREE"] + lines, cwd=run, capture_output=True,
                       env=qxrun.child_env({"QXPC": m}))
    if r.returncode != 0:
        raise Failure(f"qxtool script exit {r.returncode}: {r.stdout.decode(errors='replace')}"
                      f"{r.stderr.decode(errors='replace')}")
    scripts = sorted(n for n in os.listdir(os.path.join(run, "e")) if n.startswith("TREE") and n.endswith(".SCR"))
    includes = []
    for n in scripts:
        with open(os.path.join(run, "e", n), "rb") as f:
            includes += [ln[5:-3] for ln in f.read().decode("cp437").split("\r\n") if ln.startswith("/IC:\\")]
    if sorted(includes) != sorted(INCLUDES):
        raise Failure(f"qxtool script includes {sorted(includes)}, not {sorted(INCLUDES)}")
    return scripts


def names_file(run):
    """qx-names.txt: {host path: DOS path} of the aliases and {host path: why}
    of the entries not reachable, host paths below `run`/c."""
    aliases, unreachable = {}, {}
    prefix = os.path.join(run, "c") + "/"
    with open(os.path.join(run, "qx-names.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            kind, *fields = line.rstrip("\n").split("\t")
            if kind == "alias":
                dos, host = fields
                if not host.startswith(prefix) or not dos.startswith("C:\\"):
                    raise Failure(f"an alias of another drive: {line!r}")
                aliases[host[len(prefix):]] = dos[3:]
            elif kind == "unreachable":
                host, why = fields
                unreachable[host[len(prefix):]] = why
            else:
                raise Failure(f"a line of no kind in the names file: {line!r}")
    return aliases, unreachable


def expected_aliases():
    out = dict()
    for host, dos in DIR_ALIASES.items():
        out[host] = dos
    for host, dos, _ in FILES:
        if dos is None:
            continue
        # A file's own entry: an alias when its DOS name is not its host name in upper case.
        if dos.split("\\")[-1] != host.split("/")[-1].upper():
            out[host] = dos
    return out


def restored(root):
    out = {}
    for base, _, files in os.walk(root):
        for name in files:
            p = os.path.join(base, name)
            with open(p, "rb") as f:
                out[os.path.relpath(p, root).replace(os.sep, "\\")] = f.read()
    return out


def trip(base, progs, target):
    run = os.path.join(base, target)
    if os.path.exists(run):
        shutil.rmtree(run)
    os.makedirs(run)
    src = os.path.join(run, "c")
    sock = make_tree(src)
    try:
        qxrun.work_drive(run)
        scripts = write_scripts(run, progs, target)
        if len(scripts) != 1:
            raise Failure(f"qxtool script wrote {scripts} for a tree of {len(INCLUDES)} directories")
        drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"),
                  "A": (target if target != "hd" else "1.44M", "a")}
        m = qxrun.write_machine(run, drives, roundtrip.backup_keys_script(target), name="save.toml")
        res = qxrun.run_program(run, progs.flopsave, ["E:\\" + scripts[0], "S"], m, "FLOPSAVE.MSG")
    finally:
        sock.close()
    if res.status != 0 or "without errors" not in res.screens:
        raise Failure(f"flopsave exit {res.status}: {res.stderr.strip()}\n{res.last_screen()}")

    # The report: one line on stderr, the names file beside it.
    want_aliases = expected_aliases()
    line = (f"qx: C: {len(want_aliases)} host names shown as short aliases, {len(UNREACHABLE)} entries not "
            "reachable (symbolic links, sockets, directories below DOS's 63-character paths); see qx-names.txt")
    if res.stderr.strip() != line:
        raise Failure(f"flopsave's report:\n  {res.stderr.strip()!r}\nnot\n  {line!r}")
    aliases, unreachable = names_file(run)
    if aliases != want_aliases:
        raise Failure("names file aliases differ: " + ", ".join(
            f"{k}: {aliases.get(k)} not {want_aliases.get(k)}" for k in sorted(set(aliases) | set(want_aliases))
            if aliases.get(k) != want_aliases.get(k)))
    if unreachable != UNREACHABLE:
        raise Failure(f"names file unreachable entries: {unreachable}")

    disks = 1
    if target != "hd":
        disks = roundtrip.disks_of_set(res.log)
        images = sorted(n for n in os.listdir(os.path.join(run, "a")) if n.endswith(".img"))[:disks]
        if target == "360K" and disks < 2:
            raise Failure(f"the 360K set has {disks} disk(s); the big file should have split")
        for img in images:
            r = subprocess.run(["fsck.fat", "-n", os.path.join(run, "a", img)], capture_output=True, text=True)
            bad = roundtrip.fsck_lines_ok(r.stdout + r.stderr)
            if r.returncode not in (0, 1) or bad:
                raise Failure(f"fsck.fat {img} ({r.returncode}): " + "; ".join(bad))

    res = roundtrip.run_restore(run, progs, target)
    if res.status != 0:
        raise Failure(f"flopload exit {res.status}: {res.stderr.strip()}\n{res.last_screen()}")
    got = restored(os.path.join(run, "r"))
    rng_data = {}
    with open(os.path.join(src, "big archive.bin"), "rb") as f:
        rng_data["big archive.bin"] = f.read()
    want = {dos: data if data is not None else rng_data[host] for host, dos, data in FILES if dos is not None}
    problems = [f"missing {k}" for k in sorted(set(want) - set(got))]
    problems += [f"unexpected {k}" for k in sorted(set(got) - set(want))]
    problems += [f"bytes differ {k}" for k in sorted(set(want) & set(got)) if want[k] != got[k]]
    if problems:
        raise Failure("; ".join(problems[:10]))
    if target == "hd":
        over_the_original(run, progs, src, rng_data)
    return disks, len(want)


def over_the_original(run, progs, src, rng_data):
    """A restore over the original tree writes each file through the name DOS
    saw it under: the long-named host files get their bytes back, and no file
    of a DOS name appears beside them."""
    before = sorted(os.path.relpath(os.path.join(b, n), src) for b, ds, fs in os.walk(src) for n in ds + fs)
    for host, dos, _ in FILES:
        if dos is not None:
            with open(os.path.join(src, host), "wb") as f:
                f.write(b"changed since the backup")
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, "C<Enter>", name="over.toml")
    res = qxrun.run_program(run, progs.flopload, ["D:\\SET\\", "/NON /OOVER"], m, "FLOPLOAD.MSG")
    if res.status != 0:
        raise Failure(f"flopload over the original tree: exit {res.status}: {res.stderr.strip()}")
    after = sorted(os.path.relpath(os.path.join(b, n), src) for b, ds, fs in os.walk(src) for n in ds + fs)
    if after != before:
        raise Failure("a restore over the original tree changed its names: " +
                      ", ".join(sorted(set(before) ^ set(after))))
    for host, dos, data in FILES:
        if dos is None:
            continue
        with open(os.path.join(src, host), "rb") as f:
            if f.read() != (data if data is not None else rng_data[host]):
                raise Failure(f"over the original tree, {host} did not get its bytes back through {dos}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--target", action="append", choices=("hd", "1.44M", "360K"))
    ap.add_argument("--keep", help="leave the run folders here")
    a = ap.parse_args()
    os.environ["TZ"] = "UTC"
    progs = qxrun.Programs(a.build)
    base = os.path.abspath(a.keep or tempfile.mkdtemp(prefix="qx-real-tree-"))
    failed = 0
    for target in a.target or ["hd", "1.44M", "360K"]:
        try:
            disks, files = trip(base, progs, target)
            print(f"{target}: {files} files back under their DOS names from {disks} disk(s),"
                  f" {len(UNREACHABLE)} entries reported: ok")
        except (Failure, subprocess.TimeoutExpired) as e:
            print(f"{target}: FAILED: {e}")
            failed += 1
    if failed:
        print(f"run folders kept under {base}")
    elif not a.keep:
        shutil.rmtree(base)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
