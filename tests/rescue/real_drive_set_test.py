"""A backup set written by flopsave onto a real floppy drive, restored from
it by flopload byte for byte and extracted from it by qxtool, with a loop
device over a blank 1.44M image file standing in for the drive; the image
file then passes fsck.fat and mtools reads the set's header from it. A loop
device needs root: as an ordinary user the test says what it could not
exercise and passes; as root, a loop device that cannot be attached fails it. Usage: real_drive_set_test.py BUILD"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "suite"))
import qxrun  # noqa: E402


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def main():
    if os.geteuid() != 0:
        print("not exercised: a loop device standing in for a floppy drive needs root (losetup)")
        return
    progs = qxrun.Programs(sys.argv[1])
    run = tempfile.mkdtemp(prefix="qx-drive-")
    loop = None
    try:
        image = os.path.join(run, "drive.img")
        with open(image, "wb") as f:
            f.write(b"\0" * 1474560)  # a disk never formatted for DOS
        r = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True)
        if r.returncode != 0:
            fail("losetup could not attach a loop device: " + r.stderr.strip())
        loop = r.stdout.strip()
        rnd = random.Random(23)
        files = {"A.TXT": b"backup to a real drive\r\n" * 900, "B.BIN": rnd.randbytes(300000)}
        res = qxrun.back_up_to_floppies(run, progs, files, "1.44M", True, ("1.44M", None, loop), "<Enter>CCCC<Enter>")
        if res.status != 0 or "without errors" not in res.screens:
            fail(f"flopsave onto {loop} ended with {res.status}: {res.stderr}\n{res.last_screen()}")
        m = qxrun.write_machine(run, {"C": ("fixed", "r"), "E": ("fixed", "e"), "A": ("1.44M", None, loop)},
                                "CCCC", name="load.toml")
        res = qxrun.run_program(run, progs.flopload, ["/NON"], m, "FLOPLOAD.MSG")
        if res.status != 0:
            fail(f"flopload from {loop} ended with {res.status}: {res.stderr}\n{res.last_screen()}")
        for name, data in files.items():
            with open(os.path.join(run, "r", "SRC", name), "rb") as f:
                if f.read() != data:
                    fail(name + " restored from the drive differs")
        r = subprocess.run([progs.qxtool, "extract", loop, "--to", os.path.join(run, "x")], capture_output=True,
                           text=True)
        if r.returncode != 0 or "2 files whole, 0 not" not in r.stdout:
            fail(f"qxtool extract from {loop}:\n{r.stdout}{r.stderr}")
        subprocess.run(["losetup", "-d", loop], check=True)
        loop = None
        env = qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"})
        if subprocess.run(["mdir", "-i", image, "::/BACKUPKZ.{@}"], capture_output=True, env=env).returncode != 0:
            fail("mtools finds no set header on the drive's disk")
        r = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
        odd = [line for line in (r.stdout + r.stderr).splitlines()
               if line.strip() and "label" not in line.lower() and "fsck.fat" not in line
               and "Leaving filesystem" not in line and " files, " not in line]
        if odd:
            fail("fsck.fat on the drive's disk: " + "; ".join(odd))
        print("a set written to and restored from a loop device: all checks passed")
    finally:
        if loop:
            subprocess.run(["losetup", "-d", loop])
        shutil.rmtree(run, ignore_errors=True)


if __name__ == "__main__":
    main()
