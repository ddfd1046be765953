#!/usr/bin/env python3
"""Makes the TeleDisk fixtures of this folder: flopsave writes a one-disk set
of three small files (text that packs, bytes that do not) onto a 360K disk,
and make_td0.py stores that disk as SET.TD0 (plain) and SETADV.TD0 (advanced
compression, with a comment block). SHA256SUMS holds the files' digests.
Usage: make_fixtures.py BUILD   (run from anywhere; writes beside itself)"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "suite"))
import qxrun  # noqa: E402


def main():
    progs = qxrun.Programs(sys.argv[1])
    run = tempfile.mkdtemp(prefix="qx-td0-")
    try:
        rnd = random.Random(1992)
        words = [b"teledisk", b"floppy", b"archive", b"sector", b"track"]
        files = {"NOTES.TXT": b" ".join(rnd.choice(words) for _ in range(3000)),
                 "DATA.BIN": rnd.randbytes(9000),
                 "SMALL.TXT": b"one line\r\n"}
        res = qxrun.back_up_to_floppies(run, progs, files, "360K", True, ("360K", "a"), "<Enter>CC<next A:>C")
        if res.status != 0:
            sys.exit(f"flopsave ended with {res.status}: {res.stderr}\n{res.last_screen()}")
        disk = os.path.join(run, "a", sorted(os.listdir(os.path.join(run, "a")))[0])
        make = os.path.join(HERE, "..", "make_td0.py")
        subprocess.run([sys.executable, make, disk, os.path.join(HERE, "SET.TD0")], check=True)
        subprocess.run([sys.executable, make, disk, os.path.join(HERE, "SETADV.TD0"), "--advanced",
                        "--comment", "QX test fixture"], check=True)
        with open(os.path.join(HERE, "SHA256SUMS"), "w") as f:
            for name, data in sorted(files.items()):
                f.write(f"{hashlib.sha256(data).hexdigest()}  C/SRC/{name}\n")
    finally:
        shutil.rmtree(run, ignore_errors=True)


main()
