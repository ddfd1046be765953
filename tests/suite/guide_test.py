"""The guide's shell commands as a user pastes them: every ```sh block of
docs/guide.md, in order, in one new folder, with the built programs on PATH
and no fixed clock. Keys for the blocks that start an interactive program
come from the @@sh lines of docs/guide.md.in (guide_shell.py); the blocks
themselves must be those of the guide as it is in the tree.
Usage: guide_test.py BUILD"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guide_shell  # noqa: E402
import qxrun  # noqa: E402
import roundtrip  # noqa: E402


def main():
    with open(os.path.join(qxrun.ROOT, "docs", "guide.md")) as f:
        pasted = guide_shell.blocks_of(f.read())
    with open(os.path.join(qxrun.ROOT, "docs", "guide.md.in")) as f:
        template = guide_shell.blocks_of(f.read())
    if [b[2] for b in pasted] != [b[2] for b in template]:
        print("FAIL: the shell blocks of docs/guide.md are not those of docs/guide.md.in: run make_guide.py")
        sys.exit(1)
    blocks = [(t[0], t[1], p[2]) for p, t in zip(pasted, template)]
    work = tempfile.mkdtemp(prefix="qx-pasted-")
    try:
        results = guide_shell.run_blocks(blocks, work, sys.argv[1])
    finally:
        shutil.rmtree(work, onerror=roundtrip._force)
    for r in results:
        print(f"{r.name}: exit {r.status}")
    last = results[-1]
    if last.status != 0 or len(results) != len(blocks):
        screen = qxrun.Result(0, last.screens, "", "").last_screen()
        print(f"FAIL: block {last.name} as pasted: exit {last.status}\n{last.stdout}{last.stderr}\n{screen}")
        sys.exit(1)
    print(f"all {len(blocks)} shell blocks of the guide ran as pasted")


if __name__ == "__main__":
    main()
