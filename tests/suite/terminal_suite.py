#!/usr/bin/env python3
"""The programs in a real terminal: flopsave and flopload run under tmux on a
machine whose console is the terminal; keys are typed with send-keys and the
screens a user sees are read with capture-pane: the options, the path entry,
the statistics and the end report, and after the exit a shell prompt on a
terminal given back (no alternate screen, cursor shown, nothing left drawn).

  terminal_suite.py --build BUILD"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qxrun  # noqa: E402
import roundtrip  # noqa: E402


class Tmux:
    count = 0

    def __init__(self, run):
        Tmux.count += 1
        self.sock = f"qx-suite-{os.getpid()}-{Tmux.count}"
        self.run = run

    def cmd(self, *args):
        env = dict(os.environ)
        env.pop("TMUX", None)
        env["SHELL"] = "/bin/sh"  # the pane's command, whatever the account's login shell
        return subprocess.run(["tmux", "-L", self.sock] + list(args), capture_output=True,
                              text=True, env=env).stdout

    def start(self, machine, program, args):
        line = " ".join(["env", "LANG=C.UTF-8", "TERM=xterm-256color", "TZ=UTC", f"QXPC={machine}",
                         program] + [f"'{a}'" for a in args])
        self.cmd("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "qx", "-c", self.run,
                 f"sh -c \"{line}; echo; echo EXIT \\$?; sleep 120\"")

    def pane(self):
        return self.cmd("capture-pane", "-p", "-t", "qx")

    def keys(self, *keys):
        for k in keys:
            self.cmd("send-keys", "-t", "qx", k)

    def text(self, s):
        self.cmd("send-keys", "-t", "qx", "-l", s)

    def await_text(self, what, step, tries=400):
        for _ in range(tries):               # a generous bound, not a measure of speed
            p = self.pane()
            if what in p:
                return p
            time.sleep(0.05)
        raise AssertionError(f"{step}: the terminal never showed \"{what}\":\n{self.pane()}")

    def flag(self, name):
        return self.cmd("display-message", "-p", "-t", "qx", "#{" + name + "}").strip()

    def stop(self):
        self.cmd("kill-server")


def terminal_given_back(t, step):
    p = t.await_text("EXIT 0", step)
    assert "║" not in p and "╔" not in p, f"{step}: the program's screen is left on the terminal:\n{p}"
    assert t.flag("alternate_on") == "0", f"{step}: the alternate screen is still on"
    assert t.flag("cursor_flag") == "1", f"{step}: the cursor is left hidden"
    return p


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    a = ap.parse_args()
    if shutil.which("tmux") is None:
        print("tmux is not installed: the terminal test cannot run")
        sys.exit(1)
    os.environ["TZ"] = "UTC"
    progs = qxrun.Programs(a.build)
    run = tempfile.mkdtemp(prefix="qx-terminal-")
    qxrun.work_drive(run)
    os.makedirs(os.path.join(run, "c"))
    for i in range(5):
        with open(os.path.join(run, "c", f"F{i}.TXT"), "wb") as f:
            f.write(b"a file in a terminal %d\r\n" % i * (400 * (i + 1)))
    t = Tmux(run)
    try:
        hard_disk_scene(t, run, progs)
        t = Tmux(run)
        floppy_scene(t, run, progs)
        print("terminal backup and restore under tmux, on a hard disk and on three floppies: ok")
    except AssertionError as e:
        print(f"FAILED: {e}")
        print("run folder kept: " + run)
        sys.exit(1)
    finally:
        t.stop()
    shutil.rmtree(run, onerror=roundtrip._force)


def hard_disk_scene(t, run, progs):
    if True:
        # The backup, by hand: target D:\SET\ made with F9, then C:\*.*.
        drives = {"C": ("fixed", "c"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
        m = write_terminal_machine(run, drives, "save.toml")
        t.start(m, progs.flopsave, [])
        t.await_text("F3  - Next drive", "options screen")
        t.keys("F3")
        t.await_text("Target drive              C:", "options screen, F3 to C:")
        t.keys("F3")
        t.await_text("Target drive              D:", "options screen, F3 to D:")
        # Each option key is sent once the one before has shown its effect:
        # the options box empties the keyboard before it waits again.
        t.keys("F7")
        t.await_text("Compression               ON", "options screen, F7")
        t.keys("F9")
        t.await_text("Enter the target directory", "target directory entry")
        t.text("SET\\")
        t.keys("Enter")
        t.await_text("Do you want to create it?", "create the target directory")
        t.keys("C")
        t.await_text("Enter the target directory", "confirm the new directory")
        t.keys("Enter")
        t.await_text("D:\\SET\\", "options screen with the target")
        t.keys("C")
        t.await_text("Enter the files to back up", "path entry")
        t.keys("Home", "Delete", "Delete", "Delete")
        t.text("C:\\*.*")
        t.keys("Enter")
        t.await_text("without errors", "end report")
        # The terminal takes a whole screen's changes row by row: the box's row
        # can be shown before the statistics row below it.
        p = t.await_text("100.0%", "statistics: all bytes backed up")
        assert "Files selected             5" in p, "statistics: not 5 files selected:\n" + p
        for i in range(5):
            assert f"F{i}.TXT" in p, f"files window: F{i}.TXT not listed:\n{p}"
        t.keys("Enter")
        terminal_given_back(t, "after the backup")
        t.stop()

        # The restore, by hand: F3 to D:, F5 for the set directory, C, the
        # target of drive C: accepted as C:\ (a fresh drive).
        t = Tmux(run)
        drives = {"C": ("fixed", "r"), "D": ("fixed", "d", "64M"), "E": ("fixed", "e"), "A": ("1.44M", "a")}
        m = write_terminal_machine(run, drives, "load.toml")
        t.start(m, progs.flopload, [])
        t.await_text("F5  - Source directory", "restore options menu")
        t.keys("F3")
        t.await_text("Source drive              C:", "restore options, F3 to C:")
        t.keys("F3")
        t.await_text("Source drive              D:", "restore options, F3 to D:")
        t.keys("F5")
        t.await_text("holds the backup set", "source directory entry")
        t.keys("Home")
        t.text("SET\\")
        t.keys("Enter")
        t.await_text("Total bytes", "options menu with the set read")
        t.keys("C")
        t.await_text("source drive C: into:", "target directory of drive C:")
        t.keys("Enter")
        t.await_text("The restore is complete", "restore end report")
        t.await_text("100.0%", "restore statistics: all bytes restored")
        t.keys("Enter")
        terminal_given_back(t, "after the restore")
        problems = roundtrip.compare(roundtrip.host_view(os.path.join(run, "c")),
                                     roundtrip.host_view(os.path.join(run, "r")),
                                     [f"F{i}.TXT" for i in range(5)])
        assert not problems, "; ".join(problems)
        t.stop()


def change_disk(t, step):
    """F12, N (the magazine's next disk), Esc: the drive menu over the screen."""
    before = t.pane()
    t.keys("F12")
    for _ in range(200):
        if t.pane() != before:
            break
        time.sleep(0.05)
    else:
        raise AssertionError(f"{step}: F12 showed no drive menu")
    t.keys("n")
    time.sleep(0.1)
    t.keys("Escape")
    for _ in range(100):
        if t.pane() == before:
            return
        time.sleep(0.05)
    raise AssertionError(f"{step}: the screen is not given back after the drive menu:\n{t.pane()}")


def floppy_scene(t, run, progs):
    """Three 360K disks, each change made in the F12 menu, then the restore
    from the same disks, changed the same way."""
    src = os.path.join(run, "fc")
    os.makedirs(src)
    for i in range(3):
        with open(os.path.join(src, f"F{i}.DAT"), "wb") as f:
            f.write(bytes((j * 7 + i) % 251 for j in range(300000)))
    drives = {"C": ("fixed", "fc"), "E": ("fixed", "e"), "A": ("360K", "fa")}
    m = write_terminal_machine(run, drives, "fsave.toml")
    t.start(m, progs.flopsave, [])
    t.await_text("F3  - Next drive", "floppy options screen")
    t.keys("C")
    t.await_text("Enter the files to back up", "floppy path entry")
    t.keys("Home", "Delete", "Delete", "Delete")
    t.text("C:\\*.*")
    t.keys("Enter")
    t.await_text("3 disk(s) of 360K", "disk count")
    t.keys("C")
    t.await_text("Insert backup disk # 1", "disk 1 request")
    t.keys("C")
    t.await_text("Format every unformatted disk", "format question")
    t.keys("2")
    for k in (2, 3):
        t.await_text(f"Insert backup disk # {k}", f"disk {k} request")
        change_disk(t, f"disk {k}")
        t.keys("C")
    p = t.await_text("without errors", "floppy end report")
    assert "03 of 03" in p, "statistics: not disk 3 of 3:\n" + p
    t.keys("Enter")
    terminal_given_back(t, "after the floppy backup")
    t.stop()

    t2 = Tmux(run)
    try:
        drives = {"C": ("fixed", "fr"), "E": ("fixed", "e"), "A": ("360K", "fa")}
        m = write_terminal_machine(run, drives, "fload.toml")
        t2.start(m, progs.flopload, [])
        t2.await_text("F5  - Source directory", "floppy restore options")
        t2.keys("C")
        t2.await_text("Insert backup disk # 1", "restore disk 1 request")
        t2.keys("C")
        t2.await_text("source drive C: into:", "target of drive C:")
        t2.keys("Enter")
        for k in (2, 3):
            t2.await_text(f"Insert backup disk # {k}", f"restore disk {k} request")
            change_disk(t2, f"restore disk {k}")
            t2.keys("C")
        p = t2.await_text("The restore is complete", "floppy restore end report")
        t2.keys("Enter")
        terminal_given_back(t2, "after the floppy restore")
    finally:
        t2.stop()
    problems = roundtrip.compare(roundtrip.host_view(src), roundtrip.host_view(os.path.join(run, "fr")),
                                 [f"F{i}.DAT" for i in range(3)])
    assert not problems, "; ".join(problems)


def write_terminal_machine(run, drives, name):
    path = qxrun.write_machine(run, drives, "", name=name)
    with open(path) as f:
        text = f.read()
    text = text.replace('mode = "headless"', 'mode = "terminal"')
    text = "\n".join(l for l in text.splitlines() if not l.startswith(("keys =", "transcript ="))) + "\n"
    with open(path, "w") as f:
        f.write(text)
    return path


if __name__ == "__main__":
    main()
