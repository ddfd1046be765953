#!/usr/bin/env python3
"""Writes docs/guide.md from docs/guide.md.in: runs the programs headless on
small machines of their own and puts the screens the user saw (from the
transcripts), the files written and the tools' output into the guide, so
every screen in it is a real one.

  make_guide.py --build BUILD [--out docs/guide.md] [--check]

In the template a line `@@screen:NAME@@` becomes that screen in a text block,
`@@text:NAME@@` a file or an output, and a block between `@@if:NAME@@` and
`@@else@@` / `@@end@@` is kept only when the run NAME could be made (the other
branch says plainly what cannot be shown yet). --check fails when the guide
in the tree differs from what the programs show now."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qxrun  # noqa: E402
import roundtrip  # noqa: E402

SCREENS = {}
TEXTS = {}
DONE = set()


def screen_with(res, marker, name, last=False):
    """The first (or last) screen of a run that shows `marker`."""
    found = [rows for head, rows in res.waits() if marker in "\n".join(rows)]
    if not found:
        raise RuntimeError(f"{name}: no screen shows {marker!r}\n{res.last_screen()}")
    SCREENS[name] = "\n".join((found[-1] if last else found[0]))


def sample_source(run):
    c = os.path.join(run, "c")
    os.makedirs(os.path.join(c, "DOC"), exist_ok=True)
    texts = {"LETTER.TXT": 6000, "REPORT.TXT": 20000, "NOTES.TXT": 900}
    for name, size in texts.items():
        with open(os.path.join(c, "DOC", name), "wb") as f:
            f.write((b"Minutes of the meeting on the new floppy drives.\r\n" * (size // 50 + 1))[:size])
    with open(os.path.join(c, "DOC", "BUDGET.WK1"), "wb") as f:
        f.write(bytes(range(256)) * 40)
    fixed_dates(c)


def fixed_dates(root):
    """Files dated 1 Dec 1992 at 9:00 (UTC), so the guide's listings do not
    change from one run of the generator to the next."""
    stamp = 723200400
    for base, _, names in os.walk(root):
        for n in names:
            os.utime(os.path.join(base, n), (stamp, stamp))


def hd_backup(run, progs):
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "20M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    keys = ("<F3><F3><F7><F9>SAVE\\<Enter>C<Enter>C"
            "<Home><Del><Del><Del>C:\\DOC\\*.*<Enter><Enter>")
    m = qxrun.write_machine(run, drives, keys, name="save.toml")
    res = qxrun.run_program(run, progs.flopsave, [], m, "FLOPSAVE.MSG")
    if res.status != 0:
        raise RuntimeError(f"hard-disk backup: exit {res.status}\n{res.last_screen()}")
    screen_with(res, "F3  - Next drive", "save-options")
    screen_with(res, "Enter the target directory", "save-target")
    screen_with(res, "Do you want to create it?", "save-create")
    screen_with(res, "Enter the files to back up", "save-path", last=True)
    screen_with(res, "without errors", "save-end")
    TEXTS["save-log"] = res.log.rstrip()
    TEXTS["save-tree"] = tree_listing(os.path.join(run, "d"))
    DONE.add("hd-backup")


def hd_restore(run, progs):
    drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "20M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    keys = "<F3><F3><F5><Home>SAVE\\<Enter>C<Enter><Enter>"
    m = qxrun.write_machine(run, drives, keys, name="load.toml")
    res = qxrun.run_program(run, progs.flopload, [], m, "FLOPLOAD.MSG")
    if res.status != 0:
        raise RuntimeError(f"restore: exit {res.status}\n{res.last_screen()}")
    screen_with(res, "F5  - Source directory", "load-options")
    screen_with(res, "holds the backup set", "load-source")
    screen_with(res, "Total bytes           ", "load-set", last=False)
    screen_with(res, "source drive C: into:", "load-target")
    screen_with(res, "The restore is complete", "load-end")
    TEXTS["load-log"] = res.log.rstrip()
    problems = roundtrip.compare(roundtrip.host_view(os.path.join(run, "c")),
                                 roundtrip.host_view(os.path.join(run, "r")),
                                 list(roundtrip.host_view(os.path.join(run, "c"))))
    if problems:
        raise RuntimeError("restore: " + "; ".join(problems))
    DONE.add("hd-restore")


def scripted(run, progs):
    """planedit writes a script for a hard-disk backup; flopsave runs it."""
    os.makedirs(os.path.join(run, "s"), exist_ok=True)
    sample_source(os.path.join(run, "s"))
    drives = {"C": ("fixed", "s/c"), "D": ("fixed", "s/d", "20M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    keys = ("<Enter>O<Enter>D<Enter>O<Enter><Enter>O<Enter>A<Enter>P<Enter>"
            "D:\\NIGHTLY\\<Enter>C:\\DOC\\*.*<Tab><Tab><Enter>")
    m = qxrun.write_machine(run, drives, keys, name="plan.toml")
    res = qxrun.run_program(run, progs.planedit, [], m, "X")
    script = os.path.join(run, "e", "QXBACKUP.SCR")
    if res.status != 0 or not os.path.exists(script):
        raise RuntimeError(f"planedit: exit {res.status}\n{res.last_screen()}")
    screen_with(res, "NIGHTLY", "plan-form", last=True)
    with open(script, "rb") as f:
        TEXTS["plan-script"] = f.read().decode("ascii").replace("\r\n", "\n").rstrip()
    m = qxrun.write_machine(run, drives, "<Enter>", name="night.toml")
    res = qxrun.run_program(run, progs.flopsave, ["E:\\QXBACKUP.SCR", "S"], m, "FLOPSAVE.MSG")
    if res.status != 0:
        raise RuntimeError(f"scripted backup: exit {res.status}\n{res.last_screen()}")
    screen_with(res, "without errors", "night-end")
    TEXTS["night-log"] = res.log.rstrip()
    DONE.add("scripted")


def floppy_backup(run, progs):
    """A first backup onto blank 1.44M disks of the magazine, and the check of
    its disks with qxtool."""
    os.makedirs(os.path.join(run, "f"), exist_ok=True)
    sample_source(os.path.join(run, "f"))
    with open(os.path.join(run, "f", "c", "DOC", "ARCHIVE.DAT"), "wb") as f:
        f.write(bytes((i * 7919) % 251 for i in range(2_000_000)))
    fixed_dates(os.path.join(run, "f", "c"))
    drives = {"C": ("fixed", "f/c"), "E": ("fixed", "e"), "A": ("1.44M", "f/a")}
    keys = "C<Home><Del><Del><Del>C:\\DOC\\*.*<Enter>CC2<next A:>C<Enter>"
    m = qxrun.write_machine(run, drives, keys, name="floppy.toml")
    res = qxrun.run_program(run, progs.flopsave, [], m, "FLOPSAVE.MSG")
    if res.status != 0 or "without errors" not in res.screens:
        TEXTS["floppy-why"] = (res.stderr.strip() or "") + "\n" + res.last_screen()
        return
    screen_with(res, "Estimated number of disks", "floppy-count")
    screen_with(res, "Insert backup disk # 1", "floppy-disk1")
    screen_with(res, "Format every unformatted disk", "floppy-format")
    screen_with(res, "Insert backup disk # 2", "floppy-disk2")
    screen_with(res, "without errors", "floppy-end")
    TEXTS["floppy-log"] = res.log.rstrip()
    mag = os.path.join(run, "f", "a")
    images = sorted(n for n in os.listdir(mag) if n.endswith(".img"))[:roundtrip.disks_of_set(res.log)]
    r = subprocess.run([progs.qxtool, "list"] + [os.path.join("f", "a", n) for n in images], cwd=run,
                       capture_output=True, text=True)
    TEXTS["floppy-list"] = (r.stdout + r.stderr).rstrip()
    r = subprocess.run(["mdir", "-/", "-i", os.path.join(mag, images[0]), "::"], capture_output=True, text=True,
                       env=qxrun.child_env({"MTOOLS_SKIP_CHECK": "1"}))
    TEXTS["floppy-mdir"] = r.stdout.rstrip()
    DONE.add("floppy")


def qxtool_check(run, progs):
    for name, args in (("tool-list", ["list", os.path.join("d", "SAVE")]),
                       ("tool-header", ["header", os.path.join("d", "SAVE", "BACKUPKZ.{@}")])):
        r = subprocess.run([progs.qxtool] + args, cwd=run, capture_output=True, text=True)
        TEXTS[name] = (r.stdout + r.stderr).rstrip()
    DONE.add("qxtool")


def tree_listing(root):
    out = []
    for base, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        rel = os.path.relpath(base, root)
        for n in sorted(files):
            p = os.path.join(rel, n) if rel != "." else n
            out.append(f"{os.path.getsize(os.path.join(base, n)):>8}  D:\\" + p.replace(os.sep, "\\"))
    return "\n".join(out)


def render(template):
    out = []
    keep = [True]
    for line in template.splitlines():
        s = line.strip()
        if s.startswith("@@if:") and s.endswith("@@"):
            keep.append(keep[-1] and s[5:-2] in DONE)
            continue
        if s == "@@else@@":
            cur = keep.pop()
            keep.append(keep[-1] and not cur)
            continue
        if s == "@@end@@":
            keep.pop()
            continue
        if not keep[-1]:
            continue
        if s.startswith("@@screen:") and s.endswith("@@"):
            out += ["```text", SCREENS[s[9:-2]], "```"]
        elif s.startswith("@@text:") and s.endswith("@@"):
            out += ["```text", TEXTS[s[7:-2]].replace("\r\n", "\n"), "```"]
        else:
            out.append(line)
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--template", default=os.path.join(qxrun.ROOT, "docs", "guide.md.in"))
    ap.add_argument("--out", default=os.path.join(qxrun.ROOT, "docs", "guide.md"))
    ap.add_argument("--check", action="store_true")
    a = ap.parse_args()
    os.environ["TZ"] = "UTC"
    progs = qxrun.Programs(a.build)
    run = tempfile.mkdtemp(prefix="qx-guide-")
    try:
        qxrun.work_drive(run)
        sample_source(run)
        hd_backup(run, progs)
        hd_restore(run, progs)
        qxtool_check(run, progs)
        scripted(run, progs)
        floppy_backup(run, progs)
        with open(a.template) as f:
            text = render(f.read())
    finally:
        shutil.rmtree(run, onerror=roundtrip._force)
    if a.check:
        with open(a.out, newline="") as f:
            old = f.read()
        if old != text:
            import difflib
            sys.stdout.writelines(list(difflib.unified_diff(old.splitlines(True), text.splitlines(True),
                                                            a.out, "now"))[:60])
            print(f"{a.out} is not what the programs show now: run make_guide.py")
            sys.exit(1)
        print(f"{a.out} matches the programs")
        return
    with open(a.out, "w", newline="") as f:
        f.write(text)
    print(f"wrote {a.out} ({', '.join(sorted(DONE))})")
    if "floppy" not in DONE:
        print("not shown yet: a floppy backup; the run stopped on:\n" + TEXTS.get("floppy-why", ""))


if __name__ == "__main__":
    main()
