"""qxtool list and extract on a floppy set written by flopsave: the images
given shuffled come back whole, names in the code page under their UTF-8
host names as a restore gives them; with a middle disk left out, every file
on the other disks comes back and the split file is named as not whole.
Usage: flopsave_set_test.py BUILD"""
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
    progs = qxrun.Programs(sys.argv[1])
    run = tempfile.mkdtemp(prefix="qx-rescue-")
    try:
        src = os.path.join(run, "c", "SRC")
        os.makedirs(src)
        rnd = random.Random(7)
        files = {}
        # Text that packs, noise that does not, and files larger than a disk.
        # MÜLLER.TXT and ÄRGER are DOS names in code page 437 (bytes 9Ah, 8Eh).
        for name, size, kind in [("A.TXT", 30000, "text"), ("B.BIN", 90000, "noise"),
                                 ("BIG.BIN", 700000, "noise"), ("LONG.TXT", 900000, "text"),
                                 ("MÜLLER.TXT", 2000, "text"), ("ÄRGER\\NOTE.TXT", 3000, "text")]:
            if kind == "text":
                words = [b"backup", b"floppy", b"restore", b"set", b"disk", b"file"]
                data = b" ".join(rnd.choice(words) + str(rnd.randrange(99)).encode() for _ in range(size // 6))[:size]
            else:
                data = bytes(rnd.randrange(256) for _ in range(size))
            path = os.path.join(src, *name.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            files["C:\\SRC\\" + name] = data
        qxrun.work_drive(run)
        script = "\r\n".join(["/BA:", "/S360K", "/FALL", "/EALL", "/CON", "/NON", "/IC:\\SRC\\*.*",
                              "/IC:\\SRC\\ÄRGER\\*.*"]) + "\r\n"
        with open(os.path.join(run, "e", "RT.SCR"), "wb") as f:
            f.write(script.encode("cp437"))
        drives = {"C": ("fixed", "c"), "E": ("fixed", "e"), "A": ("360K", "a")}
        m = qxrun.write_machine(run, drives, "<Enter>CC" + "<next A:>C" * 12, name="save.toml")
        res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
        if res.status != 0:
            fail(f"flopsave ended with {res.status}: {res.stderr}\n{res.last_screen()}")
        mag = os.path.join(run, "a")
        # The disks of the set: those with a set header (the magazine may hold
        # a blank disk more, made when the script asked for one).
        images = [os.path.join(mag, n) for n in sorted(os.listdir(mag)) if n.endswith(".img") and
                  subprocess.run(["mdir", "-i", os.path.join(mag, n), "::/BACKUPKZ.{@}"], capture_output=True,
                                 env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"})).returncode == 0]
        if len(images) < 3:
            fail(f"the set has {len(images)} disks; the test needs a middle one")

        def tool(*args):
            return subprocess.run([progs.qxtool] + list(args), capture_output=True, text=True, cwd=run)

        shuffled = images[:]
        random.Random(3).shuffle(shuffled)
        r = tool("list", *shuffled)
        if r.returncode != 0:
            fail("list of the whole set:\n" + r.stdout + r.stderr)
        out = os.path.join(run, "out")
        r = tool("extract", *shuffled, "--to", out)
        if r.returncode != 0:
            fail("extract of the whole set:\n" + r.stdout + r.stderr)
        for dos, data in files.items():
            path = os.path.join(out, dos[0], *dos[3:].split("\\"))
            if not os.path.isfile(path):
                fail(f"{dos} is not at {path}: " + " ".join(sorted(os.listdir(os.path.join(out, "C", "SRC")))))
            with open(path, "rb") as f:
                if f.read() != data:
                    fail(dos + " differs")

        # A middle disk left out.
        gone = images[1]
        rest = [i for i in shuffled if i != gone]
        r = tool("extract", *rest, "--to", os.path.join(run, "part"))
        if r.returncode != 1 or "disk 2   missing" not in r.stdout:
            fail("extract without disk 2:\n" + r.stdout + r.stderr)
        broken = [line for line in r.stdout.splitlines() if line.startswith("  NOT WHOLE")]
        if not broken or any("disk 2" not in line for line in broken):
            fail("files not whole without disk 2 should name it:\n" + r.stdout)
        whole = [line for line in r.stdout.splitlines() if line.lstrip().startswith("whole")]
        # The report shows a byte beyond ASCII as \xNN.
        by_shown = {"".join(c if ord(c) < 128 else "\\x%02X" % c.encode("cp437")[0] for c in dos): dos
                    for dos in files}
        for line in whole:
            dos = by_shown[line.split()[1]]
            with open(os.path.join(run, "part", dos[0], *dos[3:].split("\\")), "rb") as f:
                if f.read() != files[dos]:
                    fail(dos + " reported whole but differs")
        if not whole:
            fail("nothing came out without disk 2:\n" + r.stdout)
        print("qxtool on a flopsave set: all checks passed")
    finally:
        shutil.rmtree(run, ignore_errors=True)


if __name__ == "__main__":
    main()
