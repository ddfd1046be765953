#!/usr/bin/env python3
"""Writes docs/guide.md from docs/guide.md.in: runs the guide's own shell
blocks, in order, on the guide's one machine (see guide_shell.py), and puts
the screens the user saw (from the transcripts), the files written and the
commands' output into the guide, so every screen in it is a real one.

  make_guide.py --build BUILD [--out docs/guide.md] [--check]

In the template a line `@@sh:NAME KEYS@@` before a ```sh block names it and
gives the keys typed while it runs; `@@screen:NAME@@` becomes a screen in a
text block, `@@text:NAME@@` a file or an output (the table SCENES below says
which screen or file of which block). The runs get a fixed clock so that the
guide stays the same from one run to the next. --check fails when the guide
in the tree differs from what the programs show now."""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guide_shell  # noqa: E402
import qxrun  # noqa: E402
import roundtrip  # noqa: E402

CLOCK = "1992-12-20T03:12:45"
SCREENS = {}
TEXTS = {}

# block -> [(screen name, marker shown on it, take the last such screen)]
SCREEN_OF = {
    "floppy": [("floppy-count", "Estimated number of disks", False), ("floppy-disk1", "Insert backup disk # 1", False),
               ("floppy-format", "Format every unformatted disk", False),
               ("floppy-disk2", "Insert backup disk # 2", False), ("floppy-end", "without errors", False)],
    "save": [("save-options", "F3  - Next drive", False), ("save-target", "Enter the target directory", False),
             ("save-create", "Do you want to create it?", False), ("save-path", "Enter the files to back up", True),
             ("save-end", "without errors", False)],
    "load": [("load-options", "F5  - Source directory", False), ("load-source", "holds the backup set", False),
             ("load-set", "Total bytes           ", False), ("load-target", "source drive C: into:", True),
             ("load-end", "The restore is complete", False)],
    "plan": [("plan-form", "NIGHTLY", True)],
    "night": [("night-end", "without errors", False)],
}
# block -> [(text name, host file in the guide's folder)]; a name alone is the block's output
FILE_OF = {
    "floppy": [("floppy-log", "e/FLOPSAVE.MSG")],
    "save": [("save-log", "e/FLOPSAVE.MSG")],
    "load": [("load-log", "e/FLOPLOAD.MSG")],
    "night": [("night-log", "e/FLOPSAVE.MSG")],
}
OUTPUT_OF = {"floppy-mdir", "plan-script", "tree-script", "tree-cat", "tree-list", "tree-restore", "tool-list",
             "tool-header", "floppy-list"}


def screen_with(screens, marker, name, last=False):
    """The first (or last) screen of a transcript that shows `marker`."""
    res = qxrun.Result(0, screens, "", "")
    found = [rows for head, rows in res.waits() if marker in "\n".join(rows)]
    if not found:
        raise RuntimeError(f"{name}: no screen shows {marker!r}\n{res.last_screen()}")
    SCREENS[name] = "\n".join((found[-1] if last else found[0]))


def tree_listing(root, shown):
    out = []
    for base, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        rel = os.path.relpath(base, root)
        for n in sorted(files):
            p = os.path.join(rel, n) if rel != "." else n
            out.append(f"{os.path.getsize(os.path.join(base, n)):>8}  {shown}" + p.replace(os.sep, "\\"))
    return "\n".join(out)


def collect(r):
    """What the guide shows of block r, once it has run."""
    if r.status != 0:
        raise RuntimeError(f"block {r.name}: exit {r.status}\n{r.stdout}{r.stderr}\n"
                           f"{qxrun.Result(0, r.screens, '', '').last_screen()}")
    for name, marker, last in SCREEN_OF.get(r.name, []):
        screen_with(r.screens, marker, name, last)
    for name, path in FILE_OF.get(r.name, []):
        with open(os.path.join(r.cwd, path), "rb") as f:
            TEXTS[name] = f.read().decode("cp437").rstrip()
    if r.name in OUTPUT_OF:
        TEXTS[r.name] = r.stdout.replace("\r\n", "\n").rstrip()
    if r.name == "save":
        TEXTS["save-tree"] = tree_listing(os.path.join(r.cwd, "d", "SAVE"), "D:\\SAVE\\")


def render(template):
    out = []
    keep = [True]
    for line in template.splitlines():
        s = line.strip()
        if s.startswith("@@sh:") and s.endswith("@@"):
            continue
        if s.startswith("@@if:") and s.endswith("@@"):
            keep.append(keep[-1] and s[5:-2] in TEXTS)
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
    with open(a.template) as f:
        template = f.read()
    run = tempfile.mkdtemp(prefix="qx-guide-")
    try:
        guide_shell.run_blocks(guide_shell.blocks_of(template), run, a.build, clock=CLOCK, after=collect)
        text = render(template)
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
    print(f"wrote {a.out}")


if __name__ == "__main__":
    main()
