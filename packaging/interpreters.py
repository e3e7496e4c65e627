"""Where the CPython interpreters are: pyenv's versions folder first (the
newest patch release of each X.Y), then pythonX.Y on PATH, then, for a
version this machine lacks, the Debian sid system of debian_root.py. Shared
by the wheel builds and the resolution of the pins.

A version is found as a target: the interpreter and a way to run commands
beside it (on this machine, or in the Debian system, where paths are the
system's own)."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import debian_root

ROOT = Path(__file__).resolve().parent.parent
# Left out of the sources copied into the Debian system.
LEFT_OUT = {"build", ".venv", ".git", "__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache"}


def pyenv_root():
    if shutil.which("pyenv"):
        done = subprocess.run(["pyenv", "root"], capture_output=True, text=True)
        if done.returncode == 0 and done.stdout.strip():
            return Path(done.stdout.strip())
    root = os.environ.get("PYENV_ROOT") or Path.home() / ".pyenv"
    return Path(root)


def find_interpreter(version):
    """The newest pyenv CPython X.Y.Z, else pythonX.Y on PATH, else None."""
    pattern = re.compile(rf"{re.escape(version)}\.(\d+)")
    found = []
    versions = pyenv_root() / "versions"
    if versions.is_dir():
        for entry in versions.iterdir():
            match = pattern.fullmatch(entry.name)
            exe = entry / "bin" / f"python{version}"
            if match and exe.exists():
                found.append((int(match.group(1)), exe))
    if found:
        return max(found)[1]
    on_path = shutil.which(f"python{version}")
    return Path(on_path) if on_path else None


def abi_tag(version):
    """'cp312' for '3.12': the tag of its wheels and the name of its folders."""
    return "cp" + version.replace(".", "")


def full_version(interpreter):
    """'3.12.1' for the interpreter at that path."""
    done = subprocess.run(
        [str(interpreter), "-c", "import platform; print(platform.python_version())"],
        capture_output=True,
        text=True,
        check=True,
    )
    return done.stdout.strip()


class Host:
    """An interpreter of this machine; paths are this machine's. Commands
    get this machine's environment, PIP_CONSTRAINT included."""

    def __init__(self, interpreter):
        self.interpreter = interpreter
        self.source = ROOT
        self.where = str(interpreter)

    def work(self, folder):
        return ROOT / "build" / folder

    def outside(self, path):
        return Path(path)

    def prepare(self):
        pass

    def run(self, cmd, path=None, env=None, check=True, **kwargs):
        """`env` replaces this machine's environment, as for subprocess."""
        env = dict(os.environ if env is None else env)
        if path:
            env["PATH"] = f"{path}{os.pathsep}{env['PATH']}"
        print("+ " + " ".join(str(c) for c in cmd), flush=True)
        return subprocess.run([str(c) for c in cmd], check=check, cwd=self.source, env=env, **kwargs)

    def put(self, file, folder):
        return file

    def write(self, path, text):
        path.write_text(text)

    def full_version(self):
        return full_version(self.interpreter)


class Debian(Host):
    """An interpreter of the Debian system; paths are the system's own.
    Commands get the short environment of debian_root.run, with
    PIP_CONSTRAINT naming the sources' constraints.txt unless the
    environment given leaves it out."""

    def __init__(self, interpreter):
        super().__init__(interpreter)
        self.source = Path("/build/curvalo")
        self.where = f"Debian {debian_root.SUITE} {interpreter}"

    def work(self, folder):
        return Path("/build") / folder

    def outside(self, path):
        return debian_root.outside(path)

    def prepare(self):
        """A fresh copy of the sources, their times kept: the builds stay incremental."""
        copy = self.outside(self.source)
        debian_root.sudo(["rm", "-rf", "--one-file-system", copy])
        debian_root.sudo(["mkdir", "-p", copy])
        entries = [ROOT / name for name in sorted(os.listdir(ROOT)) if name not in LEFT_OUT]
        debian_root.sudo(["cp", "-a", *entries, copy])

    def run(self, cmd, path=None, env=None, check=True, **kwargs):
        given = dict(os.environ if env is None else env)
        extra = {}
        if "PIP_CONSTRAINT" in given:
            extra["PIP_CONSTRAINT"] = str(self.source / "constraints.txt")
        # pytest's own options, as the interpreters of this machine get them.
        if "PYTEST_ADDOPTS" in given:
            extra["PYTEST_ADDOPTS"] = given["PYTEST_ADDOPTS"]
        if path:
            extra["PATH"] = f"{path}:{debian_root.PATH}"
        return debian_root.run(cmd, cwd=self.source, env=extra, check=check, **kwargs)

    def put(self, file, folder):
        debian_root.sudo(["cp", file, self.outside(folder)])
        return folder / Path(file).name

    def write(self, path, text):
        debian_root.write(path, text)

    def full_version(self):
        done = self.run(
            [self.interpreter, "-c", "import platform; print(platform.python_version())"],
            stdout=subprocess.PIPE,
            text=True,
        )
        return done.stdout.strip()


def locate(version, use_debian=True):
    """CPython `version` as a target: (Host or Debian, None), or (None,
    why it cannot be had)."""
    interpreter = find_interpreter(version)
    if interpreter is not None:
        return Host(interpreter), None
    here = f"not found here (pyenv versions, python{version} on PATH)"
    if not use_debian:
        return None, here
    exe, problem = debian_root.find_interpreter(version)
    if exe is None:
        return None, f"{here}, nor from Debian: {problem}"
    return Debian(exe), None
