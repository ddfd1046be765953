"""Runs the suite's programs whole, headless, on machines described for one run.

A run directory holds the host folders of the drives (c/ source or restore
target, d/ set directory, e/ the current drive with copies of the language and
help files, a/ the floppy magazine), the machine description, the key script
and the transcript. Every program is a separate process with TZ=UTC, so DOS
dates and host modification times agree wherever the run happens."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(ROOT, "data")
FLOPPY_KINDS = ("360K", "720K", "1.2M", "1.44M")


class Programs:
    """Where the built programs are: BUILD/backup/flopsave and its neighbours."""

    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.flopsave = os.path.join(self.build, "backup", "flopsave")
        self.flopload = os.path.join(self.build, "restore", "flopload")
        self.planedit = os.path.join(self.build, "scriptmaker", "planedit")
        self.qxtool = os.path.join(self.build, "tools", "qxtool")
        self.qxpc = os.path.join(self.build, "tools", "qxpc")


def child_env(extra=None):
    env = dict(os.environ)
    env["TZ"] = "UTC"
    env.pop("QXPC", None)
    if extra:
        env.update(extra)
    return env


class Result:
    def __init__(self, status, screens, stderr, log):
        self.status = status
        self.screens = screens
        self.stderr = stderr
        self.log = log

    def waits(self):
        """The transcript cut into (heading, 25 rows) per key wait."""
        out = []
        cur = None
        for line in self.screens.splitlines():
            if line.startswith("--- wait ") or line.startswith("--- end"):
                cur = [line, []]
                out.append(cur)
            elif cur is not None and len(cur[1]) < 25 and not line.startswith("[beep"):
                cur[1].append(line)
        return out

    def last_screen(self):
        w = [x for x in self.waits() if x[0].startswith("--- wait")]
        return "\n".join(w[-1][1]) if w else ""

    def saw(self, text):
        return text in self.screens


def write_machine(run, drives, keys, current="E:\\", name="machine.toml", dos="5.0",
                  clock="1992-12-20T03:12:45"):
    """drives: {letter: ("fixed", folder[, capacity]) or (kind, magazine)
    or (kind, None, image): a floppy drive holding one image (or device)}."""
    lines = [f'dos = "{dos}"', f'clock = "{clock}"', f"current = '{current}'"]
    for letter, desc in sorted(drives.items()):
        kind, folder = desc[0], desc[1]
        if folder is not None:
            os.makedirs(os.path.join(run, folder), exist_ok=True)
        lines.append(f"[drive.{letter}]")
        lines.append(f'kind = "{kind}"')
        if kind == "fixed":
            lines.append(f'root = "{folder}"')
            if len(desc) > 2 and desc[2]:
                lines.append(f'capacity = "{desc[2]}"')
        elif folder is None:
            lines.append(f'image = "{desc[2]}"')
        else:
            lines.append(f'disks = "{folder}"')
    lines += ["[console]", 'mode = "headless"', 'keys = "run.keys"', 'transcript = "run.screens"']
    with open(os.path.join(run, name), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(run, "run.keys"), "w") as f:
        f.write(keys)
    return os.path.join(run, name)


def work_drive(run, folder="e"):
    """The current drive of a run: the language and help files, found there
    first by the programs' own search; the logs land here too."""
    path = os.path.join(run, folder)
    os.makedirs(path, exist_ok=True)
    for name in os.listdir(DATA):
        shutil.copy(os.path.join(DATA, name), path)
    return path


def back_up_to_floppies(run, progs, files, size, compress, floppy, keys):
    """Writes `files` ({NAME: bytes}) to C:\\SRC of the run and backs them up
    with flopsave from a script onto drive A: (`floppy`, a drive description
    of write_machine) at `size`, the key script `keys` answering its boxes."""
    src = os.path.join(run, "c", "SRC")
    os.makedirs(src, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
        os.utime(os.path.join(src, name), (724766400, 724766400))  # 1992-12-19 12:00: the same set every run
    work_drive(run)
    import roundtrip  # it imports this module
    with open(os.path.join(run, "e", "RT.SCR"), "wb") as f:
        f.write(roundtrip.make_script(size, compress, [("C", "SRC\\")]).encode())
    m = write_machine(run, {"C": ("fixed", "c"), "E": ("fixed", "e"), "A": floppy}, keys, name="save.toml")
    return run_program(run, progs.flopsave, ["E:\\RT.SCR", "S"], m, "FLOPSAVE.MSG")


def unprivileged_prefix(run):
    """A host permission (a file of mode 000) only stops an ordinary user:
    under root the program runs as nobody, over a run folder open to it."""
    if os.geteuid() != 0:
        return []
    for base, dirs, files in os.walk(run):
        for n in dirs + files:
            p = os.path.join(base, n)
            m = os.stat(p).st_mode
            if m & 0o777:
                os.chmod(p, m | (0o777 if os.path.isdir(p) else 0o666) if m & 0o600 else m)
    os.chmod(run, 0o777)
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def run_program(run, program, args, machine, log_name, timeout=120, unprivileged=False, env=None):
    """`program` with `args` in `run` on `machine`, headless; `env`: more
    environment variables; `log_name`: the log in e/ to read (None: none)."""
    for stale in ("run.screens",):
        p = os.path.join(run, stale)
        if os.path.exists(p):
            os.remove(p)
    prefix = unprivileged_prefix(run) if unprivileged else []
    env = dict(env or {}, QXPC=machine)
    if os.path.basename(program) == "strace":
        # The leak checker of a sanitizer build cannot run under ptrace.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", os.environ.get("ASAN_OPTIONS", "")) + ":detect_leaks=0"
    proc = subprocess.run(prefix + [program] + list(args), cwd=run, env=child_env(env),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=timeout)
    screens = ""
    sp = os.path.join(run, "run.screens")
    if os.path.exists(sp):
        with open(sp, encoding="utf-8", errors="replace") as f:
            screens = f.read()
    log = ""
    lp = os.path.join(run, "e", log_name) if log_name else ""
    if lp and os.path.exists(lp):
        with open(lp, "rb") as f:
            log = f.read().decode("cp437")
    return Result(proc.returncode, screens, proc.stderr.decode(errors="replace"), log)


# ------------------------------------------------------------------ case drivers

class Check(Exception):
    """A check of a case that did not hold."""


def expect(cond, what, res=None):
    if not cond:
        raise Check(what + ("\n" + res.last_screen() if res is not None else ""))


def run_cases(doc, cases, prefix, known_faults=None):
    """The command line of a driver of whole-run cases (--build BUILD [--keep]
    [CASE...]): each case fn(run, progs) in a folder of its own with the work
    drive made. A case in known_faults ({name: why}) checks the sound
    behaviour and is expected to fail that check; when it passes, the run
    fails so that its mark is taken away. Exits 1 when any case failed."""
    import argparse
    import tempfile
    import traceback
    known_faults = known_faults or {}
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the run folders")
    ap.add_argument("cases", nargs="*")
    a = ap.parse_args()
    os.environ["TZ"] = "UTC"
    progs = Programs(a.build)
    base = tempfile.mkdtemp(prefix=prefix)
    os.chmod(base, 0o755)          # a run as nobody must reach its folder
    bad = 0
    for fn in cases:
        if a.cases and fn.__name__ not in a.cases:
            continue
        run = os.path.join(base, fn.__name__)
        os.makedirs(run)
        work_drive(run)
        known = known_faults.get(fn.__name__)
        try:
            fn(run, progs)
            if known:
                print(f"{fn.__name__}: passes now; take away its known-fault mark ({known})")
                bad += 1
            else:
                print(f"{fn.__name__}: ok")
        except Check as e:
            if known:
                print(f"{fn.__name__}: known fault: {known}")
            else:
                print(f"{fn.__name__}: FAILED: {e}")
                bad += 1
        except Exception:
            print(f"{fn.__name__}: ERROR\n{traceback.format_exc()}")
            bad += 1
    if a.keep or bad:
        print("run folders under " + base)
    else:
        import roundtrip
        shutil.rmtree(base, onerror=roundtrip._force)
    sys.exit(1 if bad else 0)
