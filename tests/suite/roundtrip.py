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
    keys = ""
    if target != "hd":
        # Blank disks of the magazine: the script's format and erase answers
        # cover them; each next disk is the magazine's next one.
        keys += "".join("<next A:>C" for _ in range(0))
    return keys + "<Enter>"


def make_script(target, compress, dirs):
    lines = []
    if target == "hd":
        lines.append("/BD:\\SET\\")
    else:
        lines += ["/BA:", "/S" + SIZE_SCRIPT[target], "/FALL", "/EALL"]
    lines.append("/C" + ("ON" if compress else "OFF"))
    lines.append("/NON")
    for d in dirs:
        lines.append("/IC:\\" + d + "*.*")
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


def run_backup(run, progs, target, compress, dirs, mode):
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"),
              "A": (target if target != "hd" else "1.44M", "a")}
    qxrun.work_drive(run)
    if mode == "script":
        with open(os.path.join(run, "e", "RT.SCR"), "wb") as f:
            f.write(make_script(target, compress, dirs).encode("ascii"))
        m = qxrun.write_machine(run, drives, backup_keys_script(target), name="save.toml")
        return qxrun.run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")
    m = qxrun.write_machine(run, drives, interactive_keys(target, compress), name="save.toml")
    return qxrun.run_program(run, progs.flopsave, [], m, "FLOPSAVE.MSG")


def run_restore(run, progs, target):
    drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"),
              "A": (target if target != "hd" else "1.44M", "a")}
    if target == "hd":
        m = qxrun.write_machine(run, drives, "C<Enter>", name="load.toml")
        return qxrun.run_program(run, progs.flopload, ["D:\\SET\\", "/NON"], m, "FLOPLOAD.MSG")
    keys = "C" + "".join("<next A:>C" for _ in range(40))
    m = qxrun.write_machine(run, drives, keys, name="load.toml")
    return qxrun.run_program(run, progs.flopload, ["/NON"], m, "FLOPLOAD.MSG")


def script_reader_present(res):
    return not res.saw("The script file cannot be opened")


# ---------------------------------------------------------------- checks

def fsck_lines_ok(text):
    """fsck.fat -n on a disk without an extended BPB names the boot-sector
    label (invalid, or not the root's label): those lines and nothing else."""
    bad = []
    for line in text.splitlines():
        s = line.strip()
        if not s or s.startswith("fsck.fat ") or s.startswith("There are differences")\
                or "files," in s or s.startswith("Leaving filesystem unchanged"):
            continue
        if "stored in boot sector is not valid" in s or "label" in s.lower():
            continue
        if s.startswith("Checking") or s.startswith("Starting check"):
            continue
        if s.startswith("1) ") or s.startswith("2) ") or s.startswith("3) ") or s.startswith("*"):
            continue
        bad.append(s)
    return bad


def check_floppies(run, progs, expected):
    """Every disk of the magazine read with mtools and checked with fsck.fat;
    the set rebuilt from what mtools read (pieces joined in disk order,
    compressed files unpacked by qxtool) must equal the selected files."""
    mag = os.path.join(run, "a")
    images = sorted(n for n in os.listdir(mag) if n.endswith(".img"))
    if not images:
        raise Failure("no disk image in the magazine")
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
        if len(name) >= 4 and name[-4:-2] == ".{":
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
    want = {"C\\" + p: v[0] for p, v in expected.items()}
    if set(rebuilt) != set(want):
        raise Failure("mtools sees %s, expected %s" % (sorted(set(rebuilt) ^ set(want))[:5], len(want)))
    for k in want:
        if rebuilt[k] != want[k]:
            raise Failure(f"mtools read {k} differently")
    return len(images)


def compressed_name(piece):
    """The source name kept in a compressed file's 24-byte header: 13 bytes
    NUL-terminated at offset 7, after the 7-byte signature."""
    with open(piece, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:7] != bytes([2, 3, 5, 7, 11, 13, 0]):
        raise Failure("no compressed-file header in " + piece)
    return head[7:20].split(b"\0")[0].decode("cp437")


def expected_files(manifest, keep, dirs_selected):
    out = {}
    for i in keep:
        e = manifest[i]
        d = e["path"].rsplit("\\", 1)[0] + "\\" if "\\" in e["path"] else ""
        if e["selected"] and d in dirs_selected:
            out[e["path"]] = e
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

def round_trip(work, progs, master, manifest, keep, target, compress, mode):
    """One round trip over the files `keep`; returns (mode used, disks) or
    raises Failure."""
    if os.path.exists(work):
        shutil.rmtree(work, onerror=_force)
    os.makedirs(work)
    copy_subset(master, manifest, keep, os.path.join(work, "c"))
    before = host_view(os.path.join(work, "c"))
    dirs = source_dirs([manifest[i] for i in keep]) or [""]
    used = mode
    res = run_backup(work, progs, target, compress, dirs, "script" if mode != "interactive" else mode)
    if mode == "auto" and not script_reader_present(res):
        used = "interactive"
        shutil.rmtree(work, onerror=_force)
        os.makedirs(work)
        copy_subset(master, manifest, keep, os.path.join(work, "c"))
        res = run_backup(work, progs, target, compress, dirs, "interactive")
    elif mode == "auto":
        used = "script"
    if res.status != 0:
        raise Failure(f"flopsave ({used}) exit {res.status}: {res.stderr.strip()}\n{res.last_screen()}")
    if "without errors" not in res.screens:
        raise Failure("flopsave ended without its good end box\n" + res.last_screen())
    after = host_view(os.path.join(work, "c"))
    if after != before:
        raise Failure("the backup changed its source: " + ", ".join(
            p for p in sorted(set(before) | set(after)) if before.get(p) != after.get(p)))
    selected_dirs = set(dirs) if used == "script" else {""}
    expected = expected_files(manifest, keep, selected_dirs)
    disks = 1
    if target == "hd":
        hdr = os.path.join(work, "d", "SET", "BACKUPKZ.{@}")
        r = subprocess.run([progs.qxtool, "header", hdr], capture_output=True, text=True)
        # A hard-disk set has numDisks 0, which only the restore's reader takes.
        if r.returncode != 0 and "(no count checks) accepts it" not in r.stdout:
            raise Failure(f"qxtool header: {r.stdout}{r.stderr}")
    else:
        disks = check_floppies(work, progs, {p: before[p] for p in expected})
    res = run_restore(work, progs, target)
    if res.status != 0:
        raise Failure(f"flopload exit {res.status}: {res.stderr.strip()}\n{res.last_screen()}")
    problems = compare(before, host_view(os.path.join(work, "r")), expected)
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


def shrink(work, progs, master, manifest, keep, target, compress, mode):
    """Drops files (halves, then one at a time) while the trip still fails."""
    def kind(why):
        words = re.sub(r"\([^)]*\)", "", why.split("\n")[0]).split()
        return " ".join(words[:3] if words and words[0] in ("flopsave", "flopload") else words[:2])

    def fails(k):
        try:
            round_trip(work, progs, master, manifest, k, target, compress, mode)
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
    ap.add_argument("--keep", help="leave the run folders here")
    a = ap.parse_args()
    os.environ["TZ"] = "UTC"
    time.tzset()
    progs = qxrun.Programs(a.build)
    base = a.keep or tempfile.mkdtemp(prefix="qx-roundtrip-")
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
        manifest = gen_tree.make_tree(seed, master, files=a.files, big=a.big, max_size=a.max_size)
        for comp in comps:
            work = os.path.join(base, f"run-{seed}-{'c' if comp else 'u'}")
            keep = list(range(len(manifest)))
            try:
                used, disks, nfiles = round_trip(work, progs, master, manifest, keep, a.target, comp, a.mode)
                modes.add(used)
                done += 1
                if a.runs <= 10:
                    print(f"seed {seed} {a.target} compression {'on' if comp else 'off'}: {nfiles} files,"
                          f" {disks} disk(s), {used} run: ok")
            except (Failure, subprocess.TimeoutExpired) as e:
                print(f"seed {seed} {a.target} compression {'on' if comp else 'off'}: FAILED: {e}")
                failed.append(seed)
                if not a.no_shrink:
                    small, why = shrink(work, progs, master, manifest, keep, a.target, comp, a.mode)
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
