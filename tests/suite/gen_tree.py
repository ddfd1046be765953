#!/usr/bin/env python3
"""Makes a random source tree for round trips from a seed, and its manifest.

The tree is written under OUT as a DOS drive's host directory: 8.3 upper-case
names from every character DOS allows, directories several levels deep, sizes
at the edges that matter (empty, one byte, around a cluster and a copy buffer),
read-only, hidden, archive and system attributes (user.DOSATTRIB), and dates
across the DOS range. The manifest (JSON) lists every file with its size,
attributes, DOS date and time, and whether the backup selects it (system files
are never selected)."""
import argparse
import json
import os
import random
import sys
import time

NAME_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~"
DEVICES = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"}
EDGE_SIZES = [0, 1, 511, 512, 513, 1023, 1024, 1025, 2047, 2048, 2049, 8191, 8192, 8193]
MAX_DIR_LEN = 46          # source directory text (C:\...\), so that set paths keep inside DOS's limit
# With deep=True: the deepest directory the longest set path (D:\SET\C\ then
# the directory and an 8-character name) still fits DOS's 66 characters with.
DEEP_DIR_LEN = 3 + 66 - len("D:\\SET\\C\\") - 8

def dos_name(rng, taken, ext_ok=True, stored_ok=False):
    while True:
        base = "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 8)))
        ext = ""
        if ext_ok and rng.random() < 0.8:
            ext = "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 3)))
        name = base + ("." + ext if ext else "")
        if base in DEVICES or name in taken:
            continue
        # A stored name of the form N.{hh marks a compressed piece; keep such
        # source names out so the comparison stays about the data.
        if ext.startswith("{") and len(ext) == 3 and not stored_ok:
            continue
        taken.add(name)
        return name

def content(rng, size, kind):
    if size == 0:
        return b""
    if kind == "text":
        words = [b"floppy", b"backup", b"disk", b"set", b"restore", b"sector", b"\r\n"]
        out = bytearray()
        while len(out) < size:
            out += rng.choice(words) + b" "
        return bytes(out[:size])
    if kind == "zero":
        return bytes(size)
    return rng.randbytes(size)

def dos_datetime(rng):
    year = rng.randint(1980, 2107)
    month = rng.randint(1, 12)
    day = rng.randint(1, 28)
    hour, minute, sec = rng.randint(0, 23), rng.randint(0, 59), rng.randrange(0, 60, 2)
    return year, month, day, hour, minute, sec

def deep_dir(rng, dirs):
    """A chain of directories down to DEEP_DIR_LEN characters, below the root,
    added to `dirs`; the deepest is returned."""
    path = ""
    while True:
        name = "".join(rng.choice(NAME_CHARS[:36]) for _ in range(8))
        if len("C:\\" + path + name + "\\") > DEEP_DIR_LEN:
            break
        path += name + "\\"
    rest = DEEP_DIR_LEN - len("C:\\" + path) - 1
    if rest > 0:
        path += "".join(rng.choice(NAME_CHARS[:36]) for _ in range(min(rest, 8))) + "\\"
    d = ""
    for part in path.split("\\")[:-1]:
        d += part + "\\"
        if d not in dirs:
            dirs.append(d)
    return path


def make_tree(seed, out, files=40, big=False, max_size=200_000, stored_names=False, deep=False):
    """stored_names: some files get a sibling named like a stored compressed
    copy of them (N.{hh, N.{xx). deep: a directory as deep as DOS lets a set
    path go, whose files have 8-character names without an extension."""
    rng = random.Random(seed)
    extra = random.Random(seed * 31 + 7)  # the options' own choices: a seed's tree is the same without them
    os.makedirs(out, exist_ok=True)
    dirs = [""]
    for _ in range(rng.randint(2, 6)):
        parent = rng.choice(dirs)
        taken = {p[len(parent):-1] for p in dirs if p.startswith(parent) and p != parent}
        name = dos_name(rng, taken, ext_ok=rng.random() < 0.2)
        path = parent + name + "\\"
        if len("C:\\" + path) > MAX_DIR_LEN or path in dirs:
            continue
        dirs.append(path)
    # The deep chain holds only the files made for it (8-character names):
    # the other files, of names up to 12 characters, would not fit there.
    all_dirs = list(dirs)
    deepest = deep_dir(extra, all_dirs) if deep else None
    for d in all_dirs:
        os.makedirs(os.path.join(out, *d.split("\\")), exist_ok=True)
    manifest = []
    # A file may not take the name of a directory beside it.
    names = {d: set() for d in all_dirs}
    for d in all_dirs[1:]:
        parent, _, last = d[:-1].rpartition("\\")
        names[parent + "\\" if parent else ""].add(last)
    sizes = list(EDGE_SIZES)
    if big:
        sizes.append(1_500_000)
    for i in range(files):
        # The first files go into the root, so that a run that selects the
        # root alone (C:\*.*) has something to carry.
        d = "" if i < 3 else rng.choice(dirs)
        name = dos_name(rng, names[d])
        if deepest and extra.random() < 0.3:
            d = deepest
            name = "".join(extra.choice(NAME_CHARS[:36]) for _ in range(8))
            if name in names[d]:
                continue
            names[d].add(name)
        elif stored_names and names[d] and extra.random() < 0.4:
            # The name a compressed copy of a file beside it would get.
            base = extra.choice(sorted(names[d])).split(".")[0]
            tail = "%02X" % extra.randint(1, 3) if extra.random() < 0.7 else "".join(
                extra.choice(NAME_CHARS) for _ in range(2))
            if base + ".{" + tail in names[d]:
                continue
            names[d].discard(name)
            name = base + ".{" + tail
            names[d].add(name)
        size = sizes[i] if i < len(sizes) else rng.randint(0, max_size)
        data = content(rng, size, rng.choice(["text", "random", "zero"]))
        attr = 0x20 if rng.random() < 0.7 else 0
        if rng.random() < 0.15:
            attr |= 0x01
        if rng.random() < 0.15:
            attr |= 0x02
        if rng.random() < 0.05:
            attr |= 0x04
        y, mo, da, h, mi, s = dos_datetime(rng)
        host = os.path.join(out, *d.split("\\")[:-1], name) if d else os.path.join(out, name)
        with open(host, "wb") as f:
            f.write(data)
        stamp = time.mktime((y, mo, da, h, mi, s, 0, 0, -1))
        os.utime(host, (stamp, stamp))
        os.setxattr(host, "user.DOSATTRIB", ("0x%02x" % attr).encode())
        if attr & 0x01:
            os.chmod(host, 0o444)
        manifest.append({
            "path": d + name, "size": size, "attr": attr,
            "date": [y, mo, da], "time": [h, mi, s],
            "selected": not (attr & 0x04),
        })
    return manifest

def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--out", required=True, help="host directory of the source drive")
    ap.add_argument("--files", type=int, default=40)
    ap.add_argument("--big", action="store_true", help="add a 1.5 MB file")
    ap.add_argument("--stored-names", action="store_true", help="names N.{hh beside N.EXT")
    ap.add_argument("--deep", action="store_true", help="a directory as deep as set paths can go")
    ap.add_argument("--manifest", help="write the manifest here (default: stdout)")
    a = ap.parse_args()
    m = make_tree(a.seed, a.out, a.files, a.big, stored_names=a.stored_names, deep=a.deep)
    text = json.dumps(m, indent=1)
    if a.manifest:
        with open(a.manifest, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text + "\n")

if __name__ == "__main__":
    main()
