"""The guide's shell blocks, run as a user pastes them into one shell.

In docs/guide.md.in a line `@@sh:NAME@@` or `@@sh:NAME KEYS@@` stands just
before a fenced ```sh block: it names the block and, for a block that starts
an interactive program, gives the keys the user would type (the key script's
syntax, see docs/terminal.md). The line is not part of the guide.

Each block runs in bash -e in the directory where the previous one ended,
with the built programs first on PATH. A block with keys gets them through
the console of the guide's own machine (./qxpc.toml where the block runs,
given whole, with a headless console section added, named by QXPC); every
program of the block reads the same key script. With `clock`, every block
that runs a program gets that fixed start time too (for screens that stay
the same from run to run); without it the blocks run exactly as pasted."""
import os
import re
import subprocess

FENCE = re.compile(r"^```sh\s*$")


def blocks_of(markdown):
    """[(name, keys, code)] of every ```sh block, in order; name and keys are
    None where no @@sh:...@@ line stands before the block."""
    out = []
    lines = markdown.splitlines()
    i = 0
    pending = (None, None)
    while i < len(lines):
        s = lines[i].strip()
        if s.startswith("@@sh:") and s.endswith("@@"):
            body = s[5:-2]
            name, _, keys = body.partition(" ")
            pending = (name, keys or None)
        elif FENCE.match(lines[i]):
            j = i + 1
            while j < len(lines) and lines[j].rstrip() != "```":
                j += 1
            out.append((pending[0], pending[1], "\n".join(lines[i + 1:j]) + "\n"))
            pending = (None, None)
            i = j
        elif s:
            pending = (None, None)
        i += 1
    return out


class BlockResult:
    def __init__(self, name, status, stdout, stderr, screens, cwd):
        self.name = name
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.screens = screens  # the transcript of a block with keys ("" else)
        self.cwd = cwd          # where the block ended


def program_path(build):
    build = os.path.abspath(build)
    return os.pathsep.join(os.path.join(build, d) for d in ("backup", "restore", "scriptmaker", "tools"))


def run_blocks(blocks, work, build, clock=None, after=None):
    """Runs the blocks in `work`; `after(result)` is called after each. Stops
    at the first block that fails and returns the results so far."""
    env = dict(os.environ)
    env["PATH"] = program_path(build) + os.pathsep + env.get("PATH", "")
    env["TZ"] = "UTC"
    env.pop("QXPC", None)
    state = os.path.join(work, ".guide-run")
    os.makedirs(state, exist_ok=True)
    cwd = work
    results = []
    for n, (name, keys, code) in enumerate(blocks):
        tag = name or f"block{n}"
        block_env = dict(env)
        transcript = os.path.join(state, tag + ".screens")
        machine_file = os.path.join(cwd, "qxpc.toml")
        if (keys is not None or clock) and os.path.exists(machine_file):
            with open(machine_file) as f:
                text = f.read()
            if clock:
                text = f'clock = "{clock}"\n' + text
            if keys is not None:
                with open(os.path.join(state, tag + ".keys"), "w") as f:
                    f.write(keys)
                text += ("\n[console]\nmode = \"headless\"\n"
                         f"keys = '{os.path.join(state, tag + '.keys')}'\n"
                         f"transcript = '{transcript}'\n")
            run_machine = os.path.join(cwd, ".guide-run.toml")
            with open(run_machine, "w") as f:
                f.write(text)
            block_env["QXPC"] = run_machine
        end = os.path.join(state, tag + ".cwd")
        script = code + f'\npwd > "{end}"\n'
        proc = subprocess.run(["bash", "-e", "-c", script], cwd=cwd, env=block_env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=600)
        if os.path.exists(os.path.join(cwd, ".guide-run.toml")):
            os.remove(os.path.join(cwd, ".guide-run.toml"))
        screens = ""
        if os.path.exists(transcript):
            with open(transcript, encoding="utf-8", errors="replace") as f:
                screens = f.read()
        if os.path.exists(end):
            with open(end) as f:
                cwd = f.read().strip()
        r = BlockResult(tag, proc.returncode, proc.stdout.decode("utf-8", "replace"),
                        proc.stderr.decode("utf-8", "replace"), screens, cwd)
        results.append(r)
        if after:
            after(r)
        if proc.returncode != 0:
            break
    return results
