"""A floppy set written by flopsave, its disks converted by LibDsk's dsktrans
to archived images (ImageDisk, CopyQM, TeleDisk, CFI; APRIDISK by a script of
ours) of mixed kinds beside a raw one: flopload restores the set from a
magazine of them byte for byte and leaves every image as it was; qxtool lists
and extracts it from the images given shuffled. With one sector of one disk's
IMD marked as read with a data error, flopload shows its critical-error box
there, and `qxtool extract --partial` names the file on it as not whole,
keeps its readable part and brings every other file back whole. A backup onto
an archived image is refused as on a write-protected disk.
Usage: archived_set_test.py BUILD"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "suite"))
import qxrun  # noqa: E402

IMD_MARK = os.path.join(HERE, "..", "suite", "imd_mark.py")
MAKE_APRIDISK = os.path.join(HERE, "..", "suite", "make_apridisk.py")
# The archived kinds, by the extension a drive knows them by: those dsktrans
# writes, and APRIDISK, which LibDsk cannot write here (make_apridisk.py).
KINDS = [("imd", ".IMD"), ("copyqm", ".CQM"), ("tele", ".TD0"), ("cfi", ".CFI"), ("apridisk", ".DSK")]
MTOOLS = {"MTOOLS_SKIP_CHECK": "1"}


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def sector_of(image, name, skip):
    """(cylinder, head, sector) of the data sector `skip` sectors into the
    file `name` of a raw 360K image, by its first cluster (mtools)."""
    r = subprocess.run(["mshowfat", "-i", image, "::/" + name], capture_output=True, text=True,
                       env=qxrun.child_env(MTOOLS))
    if r.returncode != 0:
        fail(f"mshowfat {name}: {r.stderr}")
    first = int(r.stdout.split("<")[1].split("-")[0].split(">")[0])
    # 360K: one reserved sector, two FATs of 2, a root of 7, clusters of 2.
    lba = 12 + (first - 2) * 2 + skip
    return lba // 18, (lba // 9) % 2, lba % 9 + 1


def main():
    progs = qxrun.Programs(sys.argv[1])
    run = tempfile.mkdtemp(prefix="qx-archived-")
    try:
        rnd = random.Random(11)
        files = {name: rnd.randbytes(size) for name, size in
                 [("A.TXT", 20000), ("B.BIN", 150000), ("BIG.BIN", 900000), ("C.BIN", 800000)]}
        res = qxrun.back_up_to_floppies(run, progs, files, "360K", False, ("360K", "a"),
                                        "<Enter>CC" + "<next A:>C" * 12)
        if res.status != 0:
            fail(f"flopsave ended with {res.status}: {res.stderr}\n{res.last_screen()}")
        files = {"C:\\SRC\\" + name: data for name, data in files.items()}
        mag = os.path.join(run, "a")
        raws = [os.path.join(mag, n) for n in sorted(os.listdir(mag)) if n.endswith(".img") and
                subprocess.run(["mdir", "-i", os.path.join(mag, n), "::/BACKUPKZ.{@}"], capture_output=True,
                               env=qxrun.child_env(MTOOLS)).returncode == 0]
        if len(raws) < len(KINDS) + 1:
            fail(f"the set has {len(raws)} disks; the test needs one of each kind and a raw one")

        # The magazine of the restore: disk n in the n-th kind, the last disk raw.
        arch = os.path.join(run, "arch")
        os.makedirs(arch)
        images = []
        for n, raw in enumerate(raws):
            if n == len(raws) - 1:
                out = os.path.join(arch, f"DISK{n + 1}.img")
                shutil.copy(raw, out)
            else:
                kind, ext = KINDS[n % len(KINDS)]
                out = os.path.join(arch, f"DISK{n + 1}{ext}")
                r = subprocess.run([sys.executable, MAKE_APRIDISK, raw, out] if kind == "apridisk" else
                                   ["dsktrans", "-otype", kind, raw, out], capture_output=True)
                if r.returncode != 0 or not os.path.getsize(out):
                    fail(f"dsktrans -otype {kind}: {r.stderr.decode(errors='replace')[-300:]}")
            images.append(out)
        before = {p: digest(p) for p in images}
        # qxtool reads a copy of the folder: the restore's extra key presses
        # leave a blank disk in the magazine.
        given = os.path.join(run, "given")
        shutil.copytree(arch, given)

        drives = {"C": ("fixed", "r"), "E": ("fixed", "e"), "A": ("360K", "arch")}
        m = qxrun.write_machine(run, drives, "C" + "<next A:>C" * 20, name="load.toml")
        res = qxrun.run_program(run, progs.flopload, ["/NON"], m, "FLOPLOAD.MSG")
        if res.status != 0:
            fail(f"flopload from archived images ended with {res.status}: {res.stderr}\n{res.last_screen()}")
        for dos, data in files.items():
            path = os.path.join(run, "r", *dos[3:].split("\\"))
            if not os.path.exists(path):
                fail(dos + " not restored from the archived images\n" + res.last_screen())
            with open(path, "rb") as f:
                if f.read() != data:
                    fail(dos + " restored from the archived images differs")
        if {p: digest(p) for p in images} != before or any(os.path.exists(p + ".meta") for p in images):
            fail("the restore changed an archived image or wrote a sidecar beside it")

        def tool(*args):
            return subprocess.run([progs.qxtool] + list(args), capture_output=True, text=True, cwd=run)

        shuffled = images[:]
        random.Random(5).shuffle(shuffled)
        r = tool("list", *shuffled)
        if r.returncode != 0:
            fail("list of the archived set:\n" + r.stdout + r.stderr)
        r = tool("extract", given, "--to", os.path.join(run, "out"))
        if r.returncode != 0:
            fail("extract from the magazine folder:\n" + r.stdout + r.stderr)
        for dos, data in files.items():
            with open(os.path.join(run, "out", dos[0], *dos[3:].split("\\")), "rb") as f:
                if f.read() != data:
                    fail(dos + " extracted from the archived images differs")

        # One data sector of a file on the IMD disk, marked as read with a data error.
        r = subprocess.run(["mdir", "-b", "-i", raws[0], "::/C/SRC"], capture_output=True, text=True,
                           env=qxrun.child_env(MTOOLS))
        on_first = [line.rsplit("/", 1)[1] for line in r.stdout.split() if "/" in line]
        victim = next((n for n in on_first if n in ("B.BIN", "C.BIN", "A.TXT")), None)
        if victim is None:
            fail("no whole file on disk 1: " + r.stdout)
        cyl, head, sec = sector_of(raws[0], "C/SRC/" + victim, 3)
        marked = os.path.join(run, "marked")
        shutil.copytree(given, marked)
        subprocess.run([sys.executable, IMD_MARK, os.path.join(marked, "DISK1.IMD"), f"{cyl}:{head}:{sec}=crc"],
                       check=True)
        # flopload, without prompting, meets the damaged sector: the log names
        # the file and the error where a box would have asked (any blank
        # disk it makes is not given to qxtool).
        drives = {"C": ("fixed", "r2"), "E": ("fixed", "e"), "A": ("360K", "marked")}
        m = qxrun.write_machine(run, drives, "C" + "<next A:>C" * 3, name="damaged.toml")
        res = qxrun.run_program(run, progs.flopload, ["/NON"], m, "FLOPLOAD.MSG")
        if not any("Data error (CRC)" in line and victim in line for line in res.log.splitlines()):
            fail("flopload on the damaged IMD logged no CRC error for " + victim + ":\n" + res.log)
        r = tool("extract", *sorted(os.path.join(marked, n) for n in os.listdir(marked) if n.startswith("DISK")),
                 "--partial",
                 "--to", os.path.join(run, "part"))
        if r.returncode == 0:
            fail("extract with a damaged sector reported success:\n" + r.stdout)
        broken = [line for line in r.stdout.splitlines() if line.startswith("  NOT WHOLE")]
        if len(broken) != 1 or victim not in broken[0]:
            fail(f"only {victim} should be named not whole:\n" + r.stdout)
        for dos, data in files.items():
            name = dos.rsplit("\\", 1)[1]
            path = os.path.join(run, "part", "C", "SRC", name)
            if name == victim:
                with open(path + ".partial", "rb") as f:
                    part = f.read()
                start = 3 * 512
                if len(part) != len(data) or part[:start] != data[:start] or part[start + 512:] != data[start + 512:]:
                    fail(f"the readable part of {victim} is not the file but its damaged sector")
            else:
                with open(path, "rb") as f:
                    if f.read() != data:
                        fail(dos + " beside the damaged file is not whole")
        # A backup onto an archived image: refused as on a disk with its tab
        # set, the image left as it was.
        target = os.path.join(run, "target")
        os.makedirs(target)
        shutil.copy(images[0], target)
        kept = digest(os.path.join(target, os.path.basename(images[0])))
        drives = {"C": ("fixed", "c"), "E": ("fixed", "e"), "A": ("360K", "target")}
        m = qxrun.write_machine(run, drives, "<Enter>CCCC", name="onto.toml")
        res = qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
        if not res.saw("Disk is write-protected"):
            fail("flopsave onto an archived image:\n" + res.last_screen())
        if digest(os.path.join(target, os.path.basename(images[0]))) != kept:
            fail("flopsave changed the archived image it was refused")
        print("a flopsave set from archived images: all checks passed")
    finally:
        shutil.rmtree(run, ignore_errors=True)


if __name__ == "__main__":
    main()
