"""qxtool script as a user runs it: the scripts it writes for a tree are run
by flopsave (into a hard-disk directory and onto floppies) and the sets
restored by flopload, every file compared; the cuts at 25 includes and at
65,535 files; what it refuses and what it names as left out.
Usage: script_test.py BUILD"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "suite"))
import qxrun  # noqa: E402
import roundtrip  # noqa: E402

FAILURES = []
QXTOOL = None  # the built qxtool


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return ok


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_tree(c):
    """31 directories with files (more than one script holds), two empty
    ones, nesting four deep, a hidden and a read-only file, a host name in
    lower case, files that pack and one that does not; and SHAPES, the names
    of a real host tree (long, blank, dot, twins, code page, a symbolic link,
    a socket, an empty file)."""
    for i in range(30):
        top = f"D{i // 6:02d}"
        sub = os.path.join(top, f"S{i:02d}") if i % 6 else top
        write(os.path.join(c, sub, f"F{i:02d}.TXT"), (f"line {i} of the tree\r\n" * (50 * i + 3)).encode())
        if i % 7 == 3:
            write(os.path.join(c, sub, "NOISE.BIN"), bytes((k * 7919 + i) % 251 for k in range(9000)))
    write(os.path.join(c, "ROOT.TXT"), b"at the root\r\n")
    write(os.path.join(c, "D01", "S07", "A", "B", "DEEP.DAT"), b"four deep")
    write(os.path.join(c, "lower.txt"), b"a host name in lower case")
    os.makedirs(os.path.join(c, "EMPTY", "ALSO"))
    write(os.path.join(c, "D02", "HIDDEN.SYS"), b"hidden")
    os.setxattr(os.path.join(c, "D02", "HIDDEN.SYS"), "user.DOSATTRIB", b"0x22")
    write(os.path.join(c, "D03", "RO.TXT"), b"read-only")
    os.chmod(os.path.join(c, "D03", "RO.TXT"), 0o444)
    # Shapes of a real host tree, below SHAPES: what DOS shows of them is
    # what must come back (names DOS cannot show stay out of both sides).
    shapes = os.path.join(c, "SHAPES")
    for name, data in [("README.Debian", b"long extension"), ("sources.list", b"long name"),
                       (".bashrc", b"dot file"), ("with blank.txt", b"a blank"), ("Notes.txt", b"mixed case"),
                       ("NOTES.TXT", b"the upper-case twin"), ("caf\u00e9.txt", b"a code-page letter"),
                       ("EMPTY.DAT", b""), ("My Documents/LETTER.TXT", b"in a long-named directory")]:
        write(os.path.join(shapes, name), data)
    os.symlink("NOTES.TXT", os.path.join(shapes, "LINK.TXT"))
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(os.path.join(shapes, "SOCKET"))
    sock.close()
    stamp = 723200400
    for base, _, names in os.walk(c):
        for n in names:
            if os.path.isfile(os.path.join(base, n)) and not os.path.islink(os.path.join(base, n)):
                os.utime(os.path.join(base, n), (stamp, stamp))


def dos_view(run, progs):
    """The tree as DOS shows it, copied out through DOS by qxpc: DOS names,
    dates and attributes of every file DOS reaches."""
    r = subprocess.run([progs.qxpc, "--drive", "C=c", "copy", "-r", "C:\\", "view"], cwd=run,
                       capture_output=True, text=True, env=qxrun.child_env())
    check(r.returncode == 0, f"qxpc copy of the tree: {r.returncode}\n{r.stderr}")
    return os.path.join(run, "view")


def dirs_with_files(c):
    out = set()
    for base, _, names in os.walk(c):
        if names:
            rel = os.path.relpath(base, c)
            out.add("C:\\" + ("" if rel == "." else rel.upper().replace(os.sep, "\\") + "\\"))
    return out


def qxtool(run, machine, *args):
    return subprocess.run([QXTOOL] + list(args), cwd=run, capture_output=True, text=True,
                          env=qxrun.child_env({"QXPC": machine} if machine else None))


def includes_of(path):
    with open(path, "rb") as f:
        lines = f.read().decode("cp437").split("\r\n")
    return [ln[2:-3] for ln in lines if ln.startswith("/I")], lines


def tree_round_trip(base, progs, target):
    """The tree backed up from the scripts qxtool wrote, each run unattended,
    every set restored by flopload into a fresh drive: every file comes back."""
    run = os.path.join(base, "trip-" + target)
    make_tree(os.path.join(run, "c"))
    qxrun.work_drive(run)
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, "", name="tool.toml")
    drives["A"] = (target if target != "hd" else "1.44M", "a")
    lines = ["/BD:\\SAVE\\", "/CON", "/NON"] if target == "hd" else ["/BA:", "/FALL", "/EALL", "/COFF", "/NON"]
    r = qxtool(run, m, "script", "C:\\", "--to", "E:\\TREE", *lines)
    if not check(r.returncode == 0, f"{target}: qxtool script exit {r.returncode}\n{r.stdout}{r.stderr}"):
        return
    # What DOS cannot reach of the tree is said before any backup runs: the
    # machine's line on stderr and its names file, as after a program.
    check("entries not reachable" in r.stderr, f"{target}: qxtool script names nothing unreachable: {r.stderr}")
    names_file = os.path.join(run, "qx-names.txt")
    names = open(names_file, encoding="utf-8").read() if os.path.exists(names_file) else ""
    for entry in ("LINK.TXT", "SOCKET"):
        check(f"unreachable\t{os.path.join(run, 'c', 'SHAPES', entry)}\t" in names,
              f"{target}: the names file does not list {entry} as unreachable:\n{names}")
    scripts = sorted(n for n in os.listdir(os.path.join(run, "e")) if n.endswith(".SCR"))
    check(scripts == ["TREE1.SCR", "TREE2.SCR"], f"{target}: scripts written {scripts}")
    seen = []
    for n in scripts:
        inc, text = includes_of(os.path.join(run, "e", n))
        check(0 < len(inc) <= 25, f"{target}: {n} holds {len(inc)} includes")
        check([ln for ln in text if ln.startswith("/") and not ln.startswith("/I")] ==
              [ln if not ln.startswith("/BD:") else f"/BD:\\SAVE\\{n[:-4]}\\" for ln in lines],
              f"{target}: {n} does not carry the lines given: {text}")
        seen += inc
    view = dos_view(run, progs)
    want = dirs_with_files(view)
    check(sorted(seen) == sorted(want), f"{target}: includes {sorted(seen)}\n  want {sorted(want)}")
    for k, n in enumerate(scripts, 1):
        if target == "hd":
            keys = "<Enter>"
        else:
            drives["A"] = (target, f"a{k}")  # each set on disks of its own
            keys = roundtrip.backup_keys_script(target)
        m = qxrun.write_machine(run, drives, keys, name="save.toml")
        res = qxrun.run_program(run, progs.flopsave, ["E:\\" + n, "S"], m, "FLOPSAVE.MSG")
        if not check(res.status == 0 and res.saw("without errors"),
                     f"{target}: flopsave {n}: exit {res.status}\n{res.stderr}\n{res.last_screen()}"):
            return
        restore = dict(drives, C=("fixed", "r"))
        if target == "hd":
            m = qxrun.write_machine(run, restore, "C<Enter>", name="load.toml")
            res = qxrun.run_program(run, progs.flopload, [f"D:\\SAVE\\{n[:-4]}\\", "/NON"], m, "FLOPLOAD.MSG")
        else:
            m = qxrun.write_machine(run, restore, "C" + "<next A:>C" * 20, name="load.toml")
            res = qxrun.run_program(run, progs.flopload, ["/NON"], m, "FLOPLOAD.MSG")
        if not check(res.status == 0, f"{target}: flopload of {n}: exit {res.status}\n{res.stderr}\n{res.last_screen()}"):
            return
    src = roundtrip.host_view(view)
    check(len(src) >= 38, f"{target}: DOS shows only {len(src)} files of the tree")
    problems = roundtrip.compare(src, roundtrip.host_view(os.path.join(run, "r")), list(src))
    check(not problems, f"{target}: restored tree: " + "; ".join(problems))


def file_count_cut(base):
    """Two directories of 40,000 files: one set cannot count both (its
    header holds 65,535), so each gets a script; with --max-files, one
    directory over the count is refused and nothing is written; a directory
    of more entries than DOS lists is named."""
    run = os.path.join(base, "count")
    for d in ("A", "B"):
        os.makedirs(os.path.join(run, "c", d))
        for i in range(40000):
            os.close(os.open(os.path.join(run, "c", d, f"F{i:05d}"), os.O_CREAT | os.O_WRONLY, 0o644))
    os.makedirs(os.path.join(run, "e"))
    r = qxtool(run, None, "--drive", "C=c", "--drive", "E=e", "script", "C:\\", "--to", "E:\\BIG.SCR")
    check(r.returncode == 0, f"count: exit {r.returncode}\n{r.stderr}")
    check(sorted(os.listdir(os.path.join(run, "e"))) == ["BIG1.SCR", "BIG2.SCR"],
          f"count: {os.listdir(os.path.join(run, 'e'))}\n{r.stdout}")
    check("BIG1.SCR  1 directory, 40,000 files: C:\\A\\" in r.stdout and "80,000 files" in r.stdout, r.stdout)
    for n in os.listdir(os.path.join(run, "e")):
        os.remove(os.path.join(run, "e", n))
    r = qxtool(run, None, "--drive", "C=c", "--drive", "E=e", "script", "C:\\", "--to", "E:\\BIG", "--max-files", "39999")
    check(r.returncode == 1 and "C:\\A\\ alone holds 40,000 files" in r.stderr and not os.listdir(os.path.join(run, "e")),
          f"count: one directory over --max-files: exit {r.returncode}\n{r.stderr}")
    # More entries than a DOS search reaches: named, never a hang.
    for i in range(40000, 65600):
        os.close(os.open(os.path.join(run, "c", "A", f"F{i:05d}"), os.O_CREAT | os.O_WRONLY, 0o644))
    r = qxtool(run, None, "--drive", "C=c", "--drive", "E=e", "script", "C:\\A", "--to", "E:\\HUGE")
    check(r.returncode == 1 and "C:\\A\\: DOS lists the first 65,535 entries" in r.stderr,
          f"count: a directory of 65,600 files: exit {r.returncode}\n{r.stdout}{r.stderr}")
    shutil.rmtree(os.path.join(run, "c"))


def refusals(base):
    """Bad input: exit 2, a message naming the fault, no file written."""
    run = os.path.join(base, "refuse")
    write(os.path.join(run, "c", "DOC", "A.TXT"), b"a")
    for i in range(30):
        write(os.path.join(run, "c", f"M{i:02d}", "X.TXT"), b"x")
    os.makedirs(os.path.join(run, "e"))
    drives = ["--drive", "C=c", "--drive", "E=e", "--drive", "A=1.44M"]
    cases = [
        (["C:\\DOC"], "usage:"),                                       # no --to
        (["C:DOC", "--to", "E:\\T"], "relative to a current directory"),
        (["C:\\DOC\\*.*", "--to", "E:\\T"], "wildcard"),
        (["C:\\..\\DOC", "--to", "E:\\T"], "'..'"),
        (["C:\\NONE", "--to", "E:\\T"], "Path not found"),
        (["Q:\\", "--to", "E:\\T"], "no drive Q:"),
        (["C:\\", "--to", "tree.scr"], "as a DOS file"),
        (["C:\\", "--to", "E:\\LONGNAMES.SCR"], "not a DOS file name"),
        (["C:\\", "--to", "E:\\EIGHTCHR"], "at most 7 characters"),   # two scripts: EIGHTCHR1 does not fit
        (["C:\\", "--to", "E:\\T", "/IC:\\DOC\\*.*"], "is an include"),
        (["C:\\", "--to", "E:\\T", "/CYES"], "/CON or /COFF"),
        (["C:\\", "--to", "E:\\T", "/S1.44M"], "/S1.4M"),
        (["C:\\", "--to", "E:\\T", "/D02/29/91"], "not a date"),
        (["C:\\", "--to", "E:\\T", "/BZ:"], "no drive"),
        (["C:\\", "--to", "E:\\T", "/BE:\\"], "root of a hard disk"),
        (["C:\\", "--to", "E:\\T", "/XC:\\NONE\\*.*"], "does not have"),
        (["C:\\", "--to", "E:\\T", "/C ON"], "blank"),
        (["C:\\", "--to", "E:\\T", "/Q"], "not a script line"),
        (["C:\\DOC", "--to", "E:\\T", "/BC:\\"], "root of a hard disk"),
        (["C:\\DOC\\", "--to", "E:\\T", "/BC:\\DOC\\"], "lies in the backup's target"),
        (["C:\\", "--to", "E:\\T", "--max-files", "70000"], "--max-files"),
        (["C:\\D\u20ac", "--to", "E:\\T"], "cannot have"),               # not in the code page
        (["C:\\D\u263a", "--to", "E:\\T"], "cannot have"),               # shown in 01h's place
        (["C:\\", "--to", "E:\\T", "/IC:\\\u263a"], "cannot have"),
    ]
    for args, text in cases:
        r = qxtool(run, None, *drives, "script", *args)
        check(r.returncode == 2 and text in r.stderr and not os.listdir(os.path.join(run, "e")),
              f"refused {args}: exit {r.returncode}, files {os.listdir(os.path.join(run, 'e'))}\n{r.stderr}")


def left_out(base, progs):
    """What a backup cannot reach is named and the exit is 1; the scripts
    hold the rest, and flopsave stores every file they select. A directory
    of a hard-disk target inside the tree is left out with a note; numbered
    scripts of an earlier run that are not replaced are named."""
    run = os.path.join(base, "left")
    c = os.path.join(run, "c")
    p = c
    for i in range(1, 9):
        p = os.path.join(p, f"DIRNAME{i}")
        write(os.path.join(p, "F.TXT"), f"level {i}".encode())
    write(os.path.join(c, "SAVE", "OLD.TXT"), b"the target's own file")
    qxrun.work_drive(run)
    write(os.path.join(run, "e", "TREE3.SCR"), b"/CON\r\n")
    drives = {"C": ("fixed", "c"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, "<Enter>", name="save.toml")
    r = qxtool(run, m, "script", "C:\\", "--to", "E:\\TREE.SCR", "/BC:\\SAVE\\", "/NON")
    check(r.returncode == 1, f"left out: exit {r.returncode}\n{r.stdout}{r.stderr}")
    # DIRNAME7 (62 characters) is listed by DOS, but SAVE\C\ in front of it on
    # the target passes DOS's 63; DIRNAME6 (53) fits there. DIRNAME8 is below
    # DOS's deepest path, which DOS does not list at all.
    for text in ("DIRNAME7\\: its files would lie deeper on the target",
                 "C:\\SAVE\\ is the backup's target", "E:\\TREE3.SCR is from an earlier run",
                 "1 directory of the tree cannot be backed up"):
        check(text in r.stderr, f"left out: no {text!r} in\n{r.stderr}")
    inc, _ = includes_of(os.path.join(run, "e", "TREE.SCR"))
    check(len(inc) == 6 and not any("SAVE" in i for i in inc), f"left out: includes {inc}")
    os.remove(os.path.join(c, "SAVE", "OLD.TXT"))  # an empty target: flopsave asks nothing
    res = qxrun.run_program(run, progs.flopsave, ["E:\\TREE.SCR", "S"], m, "FLOPSAVE.MSG")
    check(res.status == 0 and res.saw("without errors"), f"left out: flopsave exit {res.status}\n{res.last_screen()}")
    stored = [ln for ln in res.log.splitlines() if "F.TXT" in ln]
    check(len(stored) == 6, f"left out: flopsave stored {stored}")


def filters(base, progs):
    """The script's date and excludes decide what a directory holds, as the
    backup reads them: a directory whose every file they leave out gets no
    include (a script selecting nothing would stop an unattended run), and
    an exclude without a directory is read in the current directory of its
    drive when flopsave starts, not the directory qxtool last looked at."""
    run = os.path.join(base, "filters")
    c = os.path.join(run, "c")
    for name, year in [("DOC/A.TXT", 1992), ("DOC/B.BAK", 1992), ("OLD/X.TXT", 1990), ("NEW/Y.TXT", 1992),
                       ("NEW/Y.BAK", 1992), ("PRE/DOC.TXT", 1992), ("PRE/DOCUMENT.TXT", 1992)]:
        write(os.path.join(c, name), name.encode())
        stamp = int(time.mktime((year, 6, 1, 12, 0, 0, 0, 0, 0)))
        os.utime(os.path.join(c, name), (stamp, stamp))
    qxrun.work_drive(run)
    drives = {"C": ("fixed", "c"), "D": ("fixed", "d"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
    m = qxrun.write_machine(run, drives, "<Enter>", current="C:\\", name="save.toml")
    r = qxtool(run, m, "script", "C:\\", "--to", "E:\\F.SCR", "/BD:\\SAVE\\", "/NON", "/D01/01/91",
               "/XC:\\NEW\\*.BAK", "/XC:*.BAK", "/XC:\\PRE\\DOC.TXT")
    # The exclude DOC.TXT is that file only: DOCUMENT.TXT keeps C:\PRE\ in.
    check(r.returncode == 0 and "4 files in 3 directories" in r.stdout and
          "3 files left out by the date or an exclude" in r.stdout, f"filters: exit {r.returncode}\n{r.stdout}{r.stderr}")
    inc, _ = includes_of(os.path.join(run, "e", "F.SCR"))
    check(inc == ["C:\\DOC\\", "C:\\NEW\\", "C:\\PRE\\"], f"filters: includes {inc}")
    res = qxrun.run_program(run, progs.flopsave, ["E:\\F.SCR", "S"], m, "FLOPSAVE.MSG")
    with open(os.path.join(c, "FLOPSAVE.MSG"), "rb") as f:  # the log lands in the current directory, C:\
        log = f.read().decode("cp437")
    stored = sorted(ln.split()[1] for ln in log.splitlines() if ln.startswith(("Stored", "Compressed")))
    check(res.status == 0 and stored == ["C:\\DOC\\A.TXT", "C:\\DOC\\B.BAK", "C:\\NEW\\Y.TXT", "C:\\PRE\\DOCUMENT.TXT"],
          f"filters: flopsave exit {res.status}, stored {stored}\n{res.last_screen()}")
    # The tree below the root: C:*.BAK is still C:\*.BAK, B.BAK stays in.
    r = qxtool(run, m, "script", "C:\\DOC", "--to", "E:\\G.SCR", "/XC:*.BAK")
    check(r.returncode == 0 and "1 directory, 2 files" in r.stdout, f"filters: C:*.BAK on C:\\DOC\n{r.stdout}{r.stderr}")


def code_page_tree(base):
    """A tree named in lower case with a code-page letter (c:\\café) is the
    directory DOS lists (C:\\CAFÉ\\), folded as DOS folds names."""
    run = os.path.join(base, "cafe")
    write(os.path.join(run, "c", "CAFÉ", "A.TXT"), b"a\r\n")
    os.makedirs(os.path.join(run, "e"))
    r = qxtool(run, None, "--drive", "C=c", "--drive", "E=e", "script", "c:\\café", "--to", "E:\\CAFE")
    check(r.returncode == 0, f"code page: exit {r.returncode}\n{r.stdout}{r.stderr}")
    inc, _ = includes_of(os.path.join(run, "e", "CAFE.SCR"))
    check(inc == ["C:\\CAFÉ\\"], f"code page: includes {inc}")


def main():
    global QXTOOL
    progs = qxrun.Programs(sys.argv[1])
    QXTOOL = progs.qxtool
    base = tempfile.mkdtemp(prefix="qx-script-")
    try:
        refusals(base)
        left_out(base, progs)
        filters(base, progs)
        tree_round_trip(base, progs, "hd")
        tree_round_trip(base, progs, "1.44M")
        tree_round_trip(base, progs, "360K")
        code_page_tree(base)
        file_count_cut(base)
    finally:
        shutil.rmtree(base, onerror=roundtrip._force)
    if FAILURES:
        sys.exit(1)
    print("qxtool script: all cases pass")


if __name__ == "__main__":
    main()
