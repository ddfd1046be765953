#!/usr/bin/env python3
"""Random round trips: a tree from a seed, backed up by flopsave, restored by
flopload into a fresh drive, every selected file compared byte for byte with
its date and attributes, every floppy read back with mtools and fsck.fat.

  roundtrip.py --build BUILD --target hd --compress on --seed 7
  roundtrip.py --build BUILD --target 1.44M --runs 200 --seed 1000   (soak)

A failing seed is shrunk by dropping files until no file can go; the seed and
the smallest tree are printed. The exit status is the number of failing seeds
(capped at 100)."""
import argparse
import random
import re
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_tree  # noqa: E402
import qxrun  # noqa: E402

SIZE_SCRIPT = {"360K": "360K", "720K": "720K", "1.2M": "1.2M", "1.44M": "1.4M"}


class Failure(Exception):
    pass


# ---------------------------------------------------------------- the tree

def source_dirs(manifest):
    dirs = {""}
    for e in manifest:
        d = e["path"].rsplit("\\", 1)[0] + "\\" if "\\" in e["path"] else ""
        dirs.add(d)
    return sorted(dirs)


# Source drives of a trip: C: alone, or C: and F: (--two-drives), each top
# directory of the tree going to one of them by its name.
DRIVES = ["C"]
FOLDER = {"C": "c", "F": "f"}
RESTORED = {"C": "r", "F": "rf"}


def drive_of(path):
    if len(DRIVES) == 1 or "\\" not in path:
        return "C"
    return DRIVES[sum(map(ord, path.split("\\")[0])) % len(DRIVES)]


def place_sources(master, manifest, keep, work):
    """Every source drive of the trip, holding its files of `keep`."""
    for letter in DRIVES:
        copy_subset(master, manifest, [i for i in keep if drive_of(manifest[i]["path"]) == letter],
                    os.path.join(work, FOLDER[letter]))


def drives_view(work, folders):
    """host_view of every source drive, keys prefixed with the drive letter."""
    out = {}
    for letter in DRIVES:
        for p, v in host_view(os.path.join(work, folders[letter])).items():
            out[letter + "\\" + p] = v
    return out


def include_dirs(manifest, keep):
    """(drive, directory) of every include: the directories of the files kept."""
    out = {("C", "")}
    for i in keep:
        p = manifest[i]["path"]
        out.add((drive_of(p), p.rsplit("\\", 1)[0] + "\\" if "\\" in p else ""))
    return sorted(out)


def copy_subset(master, manifest, keep, dest):
    """A source drive holding only the files of `keep` (indices), with their
    directories, dates and attributes (user.DOSATTRIB goes with copy2)."""
    os.makedirs(dest, exist_ok=True)
    for d in source_dirs(manifest):
        os.makedirs(os.path.join(dest, *d.split("\\")), exist_ok=True)
    for i in keep:
        rel = os.path.join(*manifest[i]["path"].split("\\"))
        shutil.copy2(os.path.join(master, rel), os.path.join(dest, rel))
        os.chmod(os.path.join(dest, rel), os.stat(os.path.join(master, rel)).st_mode)


def host_view(root):
    """Every file below root: path (DOS form) -> (bytes, mtime, DOS attributes)."""
    out = {}
    for base, dirs, files in os.walk(root):
        for name in files:
            p = os.path.join(base, name)
            rel = os.path.relpath(p, root).replace(os.sep, "\\")
            with open(p, "rb") as f:
                data = f.read()
            try:
                attr = int(os.getxattr(p, "user.DOSATTRIB").decode().strip("\0"), 16)
            except OSError:
                attr = 0x20
            if not os.stat(p).st_mode & 0o200:
                attr |= 0x01
            out[rel] = (data, int(os.stat(p).st_mtime), attr & 0x27)
    return out


# ---------------------------------------------------------------- the runs

def backup_keys_script(target):
    """Keys of a scripted run: the disk-count question and disk 1, then the
    magazine's next disk at every request (the script's format and erase
    settings answer for blank disks); the last key closes the end report."""
    if target == "hd":
        return "<Enter>"
    return "CC" + "<next A:>C" * 60 + "<Enter>"


def pick_filters(seed, manifest):
    """Now and then a date filter (MM/DD/YY reaches 1980-1999 only), a whole
    directory excluded, and files of full 8.3 names excluded one by one (a
    shorter name in an exclude matches every name that begins with it, so
    only full names pin one file)."""
    rng = random.Random(seed * 7 + 1)
    f = {"date": None, "exclude_dirs": [], "exclude_files": []}
    if rng.random() < 0.3:
        f["date"] = (rng.randint(1980, 1999), rng.randint(1, 12), rng.randint(1, 28))
    dirs = [d for d in source_dirs(manifest) if d]
    if dirs and rng.random() < 0.3:
        f["exclude_dirs"].append(rng.choice(dirs))
    for e in manifest:
        base, _, ext = e["path"].rsplit("\\", 1)[-1].partition(".")
        if len(base) == 8 and len(ext) == 3 and rng.random() < 0.5:
            f["exclude_files"].append(e["path"])
    return f


NO_FILTERS = {"date": None, "exclude_dirs": [], "exclude_files": []}


def make_script(target, compress, dirs, filters=NO_FILTERS):
    lines = []
    if target == "hd":
        lines.append("/BD:\\SET\\")
    else:
        lines += ["/BA:", "/S" + SIZE_SCRIPT[target], "/FALL", "/EALL"]
    lines.append("/C" + ("ON" if compress else "OFF"))
    lines.append("/NON")
    for letter, d in dirs:
        lines.append("/I" + letter + ":\\" + d + "*.*")
    if filters["date"]:
        y, m, d = filters["date"]
        lines.append(f"/D{m:02d}/{d:02d}/{y % 100:02d}")
    for d in filters["exclude_dirs"]:
        lines.append("/X" + drive_of(d + "X") + ":\\" + d + "*.*")
    for p in filters["exclude_files"]:
        lines.append("/X" + drive_of(p) + ":\\" + p)
    return "\r\n".join(lines) + "\r\n"


def interactive_keys(target, compress):
    """The options screen, target and path entry by hand, for a program
    without its script reader: only the root of C: is selected then."""
    keys = ""
    if target == "hd":
        keys += "<F3><F3><F9>SET\\<Enter>C<Enter>"
    if compress:
        keys += "<F7>"
    keys += "C<Home><Del><Del><Del>C:\\*.*<Enter>"
    return keys + "<Enter>"


def run_backup(run, progs, target, compress, dirs, mode, filters=NO_FILTERS):
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"),
              "A": (target if target != "hd" else "1.44M", "a")}
    for letter in DRIVES[1:]:
        drives[letter] = ("fixed", FOLDER[letter])
    qxrun.work_drive(run)
    if mode == "script":
        with open(os.path.join(run, "e", "RT.SCR"), "wb") as f:
            f.write(make_script(target, compress, dirs, filters).encode("ascii"))
        m = qxrun.write_machine(run, drives, backup_keys_script(target), name="save.toml")
        return qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
    m = qxrun.write_machine(run, drives, interactive_keys(target, compress), name="save.toml")
    return qxrun.run_program(run, progs.flopsave, [], m, "FLOPSAVE.MSG")


def run_restore(run, progs, target):
    drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"),
              "A": (target if target != "hd" else "1.44M", "a")}
    for letter in DRIVES[1:]:
        drives[letter] = ("fixed", RESTORED[letter])
    if target == "hd":
        m = qxrun.write_machine(run, drives, "C<Enter>", name="load.toml")
        return qxrun.run_program(run, progs.flopload, ["D:\\SET\\", "/NON"], m, "FLOPLOAD.MSG")
    keys = "C" + "".join("<next A:>C" for _ in range(40))
    m = qxrun.write_machine(run, drives, keys, name="load.toml")
    return qxrun.run_program(run, progs.flopload, ["/NON"], m, "FLOPLOAD.MSG")


def script_reader_present(res):
    return not res.saw("The script file cannot be opened")


# ---------------------------------------------------------------- checks

FSCK_ACCEPTED = [
    r"fsck\.fat \d[\d.]* \(.*\)",
    # A boot sector without an extended BPB, as DOS before 4.0 wrote it:
    # no label there, and after labelling not the root's label.
    r"Label '' stored in boot sector is not valid\.",
    r"Volume label '[^']*' stored in root directory and label '' stored in boot sector and different\.",
    r"Auto-copying volume label from root directory to boot sector\.",
    r"Auto-removing label from boot sector\.",
    r"Leaving filesystem unchanged\.",
    r".*: \d+ files, \d+/\d+ clusters",
]


def fsck_lines_ok(text):
    """The lines of fsck.fat -n other than the two label findings the disks
    are known for (and its banner and summary): every one is a fault."""
    return [line.strip() for line in text.splitlines()
            if line.strip() and not any(re.fullmatch(p, line.strip()) for p in FSCK_ACCEPTED)]


def disks_of_set(log):
    """How many disks the run prepared: its log names each one ready."""
    return sum(1 for line in log.splitlines() if line.startswith("Disk ") and " is ready" in line)


def check_floppies(run, progs, expected, count):
    """Every disk of the magazine read with mtools and checked with fsck.fat;
    the set rebuilt from what mtools read (pieces joined in disk order,
    compressed files unpacked by qxtool) must equal the selected files."""
    mag = os.path.join(run, "a")
    images = sorted(n for n in os.listdir(mag) if n.endswith(".img"))
    if len(images) < count or count == 0:
        raise Failure(f"the log names {count} disks, the magazine holds {len(images)}")
    # A request for one more disk after the end report leaves a blank one.
    images = images[:count]
    pieces = {}                      # stored path -> [host file per disk]
    for n, img in enumerate(images):
        path = os.path.join(mag, img)
        r = subprocess.run(["mdir", "-/", "-i", path, "::"], capture_output=True, text=True,
                           env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"}))
        if r.returncode != 0:
            raise Failure(f"mdir {img}: {r.stderr.strip()}")
        out = os.path.join(run, "mread", str(n))
        os.makedirs(out)
        r = subprocess.run(["mcopy", "-s", "-n", "-m", "-i", path, "::*", out], capture_output=True,
                           text=True, env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"}))
        if r.returncode != 0:
            raise Failure(f"mcopy {img}: {r.stderr.strip()}")
        r = subprocess.run(["fsck.fat", "-n", path], capture_output=True, text=True)
        bad = fsck_lines_ok(r.stdout + r.stderr)
        if r.returncode not in (0, 1) or bad:
            raise Failure(f"fsck.fat {img} ({r.returncode}): " + "; ".join(bad))
        for base, _, files in os.walk(out):
            for name in files:
                rel = os.path.relpath(os.path.join(base, name), out)
                if rel == "BACKUPKZ.{@}":
                    continue
                pieces.setdefault(rel, []).append(os.path.join(base, name))
    rebuilt = {}
    for rel, parts in pieces.items():
        name = os.path.basename(rel)
        # Stored compressed: the name form N.{xx and the signature; a file of
        # the user's own with such a name is stored as it is.
        if len(name) >= 4 and name[-4:-2] == ".{" and signed(parts[0]):
            dst = os.path.join(run, "mread", "unpacked")
            r = subprocess.run([progs.qxtool, "unpack"] + parts + [dst], capture_output=True, text=True)
            if r.returncode != 0:
                raise Failure(f"qxtool unpack {rel}: {r.stdout}{r.stderr}")
            with open(dst, "rb") as f:
                data = f.read()
            os.remove(dst)
            orig = compressed_name(parts[0])
            key = os.path.join(os.path.dirname(rel), orig)
        else:
            data = b"".join(open(p, "rb").read() for p in parts)
            key = rel
        key = key.replace(os.sep, "\\")
        if key in rebuilt:
            raise Failure(f"two stored files for {key}")
        rebuilt[key] = data
    want = {p: v[0] for p, v in expected.items()}
    if set(rebuilt) != set(want):
        raise Failure("mtools sees %s, expected %s" % (sorted(set(rebuilt) ^ set(want))[:5], len(want)))
    for k in want:
        if rebuilt[k] != want[k]:
            raise Failure(f"mtools read {k} differently")
    return len(images)


SIGNATURE = bytes([2, 3, 5, 7, 11, 13, 0])


def signed(piece):
    with open(piece, "rb") as f:
        head = f.read(24)
    return len(head) == 24 and head[:6] == SIGNATURE[:6]


def compressed_name(piece):
    """The source name kept in a compressed file's 24-byte header: 13 bytes
    NUL-terminated at offset 7, after the 7-byte signature."""
    with open(piece, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:7] != SIGNATURE:
        raise Failure("no compressed-file header in " + piece)
    return head[7:20].split(b"\0")[0].decode("cp437")


def expected_files(manifest, keep, dirs_selected, filters=NO_FILTERS):
    """What the selection rule takes: not system files, in an included
    directory, dated on or after the date filter, not excluded."""
    out = {}
    for i in keep:
        e = manifest[i]
        d = e["path"].rsplit("\\", 1)[0] + "\\" if "\\" in e["path"] else ""
        if not e["selected"] or (drive_of(e["path"]), d) not in dirs_selected:
            continue
        if filters["date"] and tuple(e["date"]) < filters["date"]:
            continue
        if d in filters["exclude_dirs"] or e["path"] in filters["exclude_files"]:
            continue
        out[drive_of(e["path"]) + "\\" + e["path"]] = e
    return out


def compare(src_view, dst_view, expected):
    problems = []
    for path in sorted(expected):
        if path not in dst_view:
            problems.append(f"missing {path}")
            continue
        s, d = src_view[path], dst_view[path]
        if s[0] != d[0]:
            problems.append(f"bytes differ {path} ({len(s[0])} -> {len(d[0])})")
        if (s[1] & ~1) != (d[1] & ~1):
            problems.append(f"date differs {path} ({time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(s[1]))}"
                            f" -> {time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(d[1]))})")
        if s[2] != d[2]:
            problems.append(f"attributes differ {path} ({s[2]:#04x} -> {d[2]:#04x})")
    for path in sorted(set(dst_view) - set(expected)):
        problems.append(f"unexpected {path}")
    return problems


# ---------------------------------------------------------------- one trip

def round_trip(work, progs, master, manifest, keep, target, compress, mode, filters=NO_FILTERS):
    """One round trip over the files `keep`; returns (mode used, disks) or
    raises Failure."""
    if os.path.exists(work):
        shutil.rmtree(work, onerror=_force)
    os.makedirs(work)
    place_sources(master, manifest, keep, work)
    before = drives_view(work, FOLDER)
    dirs = include_dirs(manifest, keep)
    used = mode
    if mode == "interactive" or not expected_files(manifest, keep, set(dirs), filters):
        filters = NO_FILTERS           # the screens take no filters; a run must select something
    res = run_backup(work, progs, target, compress, dirs, "script" if mode != "interactive" else mode, filters)
    if mode == "auto" and not script_reader_present(res):
        used = "interactive"
        shutil.rmtree(work, onerror=_force)
        os.makedirs(work)
        place_sources(master, manifest, keep, work)
        filters = NO_FILTERS
        res = run_backup(work, progs, target, compress, dirs, "interactive")
    elif mode == "auto":
        used = "script"
    if res.status != 0:
        raise Failure(f"flopsave ({used}) exit {res.status}: {res.stderr.strip()}\n{res.last_screen()}")
    if "without errors" not in res.screens:
        raise Failure("flopsave ended without its good end box\n" + res.last_screen())
    after = drives_view(work, FOLDER)
    if after != before:
        raise Failure("the backup changed its source: " + ", ".join(
            p for p in sorted(set(before) | set(after)) if before.get(p) != after.get(p)))
    selected_dirs = set(dirs) if used == "script" else {("C", "")}
    expected = expected_files(manifest, keep, selected_dirs, filters)
    disks = 1
    if target == "hd":
        hdr = os.path.join(work, "d", "SET", "BACKUPKZ.{@}")
        r = subprocess.run([progs.qxtool, "header", hdr], capture_output=True, text=True)
        # A hard-disk set has numDisks 0, which only the restore's reader takes.
        if r.returncode != 0 and "(no count checks) accepts it" not in r.stdout:
            raise Failure(f"qxtool header: {r.stdout}{r.stderr}")
    else:
        disks = check_floppies(work, progs, {p: before[p] for p in expected}, disks_of_set(res.log))
    res = run_restore(work, progs, target)
    if res.status != 0:
        raise Failure(f"flopload exit {res.status}: {res.stderr.strip()}\n{res.last_screen()}")
    problems = compare(before, drives_view(work, RESTORED), expected)
    if problems:
        raise Failure("; ".join(problems[:8]) + (" ..." if len(problems) > 8 else ""))
    return used, disks, len(expected)


def _force(func, path, _exc):
    os.chmod(os.path.dirname(path), 0o755)
    try:
        os.chmod(path, 0o755)
    except OSError:
        pass
    func(path)


def shrink(work, progs, master, manifest, keep, target, compress, mode, filters=NO_FILTERS):
    """Drops files (halves, then one at a time) while the trip still fails."""
    def kind(why):
        words = re.sub(r"\([^)]*\)", "", why.split("\n")[0]).split()
        return " ".join(words[:3] if words and words[0] in ("flopsave", "flopload") else words[:1])

    def fails(k):
        try:
            round_trip(work, progs, master, manifest, k, target, compress, mode, filters)
            return None
        except Failure as e:
            return str(e)
        except subprocess.TimeoutExpired as e:
            return f"timeout: {e}"
    last = fails(keep)
    if last is None:
        return keep, "(passed when run again)"
    first = kind(last)
    chunk = max(1, len(keep) // 2)
    while chunk >= 1:
        i = 0
        changed = False
        while i < len(keep):
            trial = keep[:i] + keep[i + chunk:]
            if trial:
                why = fails(trial)
                if why is not None and kind(why) == first:
                    keep, last, changed = trial, why, True
                    continue
            i += chunk
        if chunk == 1 and not changed:
            break
        chunk = chunk // 2 if chunk > 1 else (1 if changed else 0)
    return keep, last


def free_bytes(image):
    """Free bytes of a disk image as mtools counts them."""
    r = subprocess.run(["mdir", "-i", image, "::"], capture_output=True, text=True,
                       env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"}))
    m = re.search(r"([\d ]+) bytes free", r.stdout)
    if not m:
        raise Failure(f"mdir {image}: no free space in {r.stdout!r} {r.stderr!r}")
    return int(m.group(1).replace(" ", ""))


def exact_fill(base, progs, target, empties=0):
    """A first file that fills disk 1 to the byte, then a second file: disk 1
    ends with no free byte, the second file starts disk 2, the set restores.
    The size is found by a first run (the room left beside the header and
    the directories), then used in a second. With `empties`, that many empty
    files come in place of the second file: the first of them starts disk 2
    and the others follow it there, more than the directory's cluster on
    disk 1 could have held."""
    size = {"360K": 300_000, "720K": 600_000, "1.2M": 1_000_000, "1.44M": 1_200_000}[target]
    for attempt in range(2):
        work = os.path.join(base, f"fill-{target}-{attempt}")
        master = os.path.join(base, f"fill-src-{target}-{attempt}")
        for d in (work, master):
            if os.path.exists(d):
                shutil.rmtree(d, onerror=_force)
        os.makedirs(master)
        with open(os.path.join(master, "A.DAT"), "wb") as f:
            f.write(bytes((i * 31) % 253 for i in range(size)))
        names = ["A.DAT"]
        if attempt == 1 and not empties:
            names.append("B.DAT")
            with open(os.path.join(master, "B.DAT"), "wb") as f:
                f.write(b"after the full disk\r\n" * 200)
        if attempt == 1:
            for i in range(empties):
                names.append(f"E{i:03d}")
                open(os.path.join(master, names[-1]), "wb").close()
        manifest = [{"path": n, "size": os.path.getsize(os.path.join(master, n)), "attr": 0x20,
                     "date": [], "time": [], "selected": True} for n in names]
        _, disks, _ = round_trip(work, progs, master, manifest, list(range(len(names))), target, False, "script")
        img = os.path.join(work, "a", "disk001.img")
        free = free_bytes(img)
        if attempt == 0:
            size += free
            continue
        if free != 0:
            raise Failure(f"disk 1 has {free} bytes free after a file sized to fill it")
        if disks != 2:
            raise Failure(f"{disks} disks, not 2, after a disk filled to the byte")
        r = subprocess.run(["mdir", "-/", "-i", os.path.join(work, "a", "disk002.img"), "::"], capture_output=True,
                           text=True, env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"}))
        if ("B        DAT" not in r.stdout and not empties) or "A        DAT" in r.stdout:
            raise Failure("disk 2 does not hold B.DAT alone:\n" + r.stdout)
        if empties and any(f"E{i:03d}  " not in r.stdout for i in range(empties)):
            raise Failure(f"disk 2 does not hold the {empties} empty files:\n" + r.stdout)
        # No file is split: disk 1's header has no split bit, disk 2 is the last.
        for n, want in ((1, 0), (2, 8)):
            h = subprocess.run(["mcopy", "-i", os.path.join(work, "a", f"disk00{n}.img"), "::BACKUPKZ.{@}", "-"],
                               capture_output=True, env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"})).stdout
            if len(h) != 397 or h[8] != want:
                raise Failure(f"disk {n}: header status {h[8] if len(h) > 8 else None}, not {want}")
        return size


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="the build folder")
    ap.add_argument("--target", default="hd", choices=("hd",) + qxrun.FLOPPY_KINDS)
    ap.add_argument("--compress", default="on", choices=("on", "off", "both"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--files", type=int, default=24)
    ap.add_argument("--max-size", type=int, default=24_000)
    ap.add_argument("--big", action="store_true", help="add a 1.5 MB file to every tree")
    ap.add_argument("--mode", default="auto", choices=("auto", "script", "interactive"),
                    help="script: flopsave PATH S; interactive: keys on the screens (root only)")
    ap.add_argument("--no-shrink", action="store_true")
    ap.add_argument("--no-filters", action="store_true", help="no date filter and no excludes")
    ap.add_argument("--two-drives", action="store_true", help="the tree spread over source drives C: and F:")
    ap.add_argument("--exact-fill", action="store_true",
                    help="instead of random trees: a file that fills disk 1 to the byte, then one more")
    ap.add_argument("--empties", type=int, default=0, help="with --exact-fill: that many empty files after")
    ap.add_argument("--stored-names", action="store_true", help="names N.{hh beside N.EXT in the trees")
    ap.add_argument("--deep", action="store_true", help="a directory as deep as a set path can go, in the trees")
    ap.add_argument("--keep", help="leave the run folders here")
    a = ap.parse_args()
    os.environ["TZ"] = "UTC"
    time.tzset()
    progs = qxrun.Programs(a.build)
    if a.two_drives:
        DRIVES.append("F")
    base = os.path.abspath(a.keep or tempfile.mkdtemp(prefix="qx-roundtrip-"))
    if a.exact_fill:
        try:
            size = exact_fill(base, progs, a.target, a.empties)
            after = f"{a.empties} empty files" if a.empties else "the next file"
            print(f"{a.target}: a file of {size} bytes fills disk 1 to the byte; {after}"
                  f" {'start' if a.empties else 'starts'} disk 2: ok")
            shutil.rmtree(base, onerror=_force)
            sys.exit(0)
        except (Failure, subprocess.TimeoutExpired) as e:
            print(f"{a.target} exact fill: FAILED: {e}\nrun folders kept under {base}")
            sys.exit(1)
    comps = {"on": [True], "off": [False], "both": [True, False]}[a.compress]
    failed = []
    done = 0
    modes = set()
    start = time.time()
    for n in range(a.runs):
        seed = a.seed + n
        master = os.path.join(base, f"tree-{seed}")
        if os.path.exists(master):
            shutil.rmtree(master, onerror=_force)
        manifest = gen_tree.make_tree(seed, master, files=a.files, big=a.big, max_size=a.max_size,
                                      stored_names=a.stored_names, deep=a.deep)
        filters = NO_FILTERS if a.no_filters else pick_filters(seed, manifest)
        for comp in comps:
            work = os.path.join(base, f"run-{seed}-{'c' if comp else 'u'}")
            keep = list(range(len(manifest)))
            try:
                used, disks, nfiles = round_trip(work, progs, master, manifest, keep, a.target, comp, a.mode,
                                                 filters)
                modes.add(used)
                done += 1
                if a.runs <= 10:
                    print(f"seed {seed} {a.target} compression {'on' if comp else 'off'}: {nfiles} files,"
                          f" {disks} disk(s), {used} run: ok")
            except (Failure, subprocess.TimeoutExpired) as e:
                print(f"seed {seed} {a.target} compression {'on' if comp else 'off'}: FAILED: {e}")
                failed.append(seed)
                if not a.no_shrink:
                    small, why = shrink(work, progs, master, manifest, keep, a.target, comp, a.mode, filters)
                    print(f"  filters: {filters}")
                    print(f"  smallest failing tree of seed {seed} ({len(small)} of {len(manifest)} files): {why}")
                    for i in small:
                        e2 = manifest[i]
                        print(f"    {e2['path']}  size {e2['size']}  attr {e2['attr']:#04x}"
                              f"  {e2['date']} {e2['time']}")
        if not a.keep:
            shutil.rmtree(master, onerror=_force)
            for comp in comps:
                w = os.path.join(base, f"run-{seed}-{'c' if comp else 'u'}")
                if os.path.exists(w) and seed not in failed:
                    shutil.rmtree(w, onerror=_force)
    print(f"{done} round trips passed, {len(failed)} failed ({a.target}, seeds {a.seed}..{a.seed + a.runs - 1},"
          f" runs: {', '.join(sorted(modes)) or '-'}, {time.time() - start:.1f} s)")
    if failed:
        print("failing seeds: " + " ".join(map(str, sorted(set(failed)))))
        print("run folders kept under " + base)
    elif not a.keep:
        shutil.rmtree(base, ignore_errors=True)
    sys.exit(min(len(failed), 100))


if __name__ == "__main__":
    main()
