"""Where the CPython interpreters of this machine are: pyenv's versions
folder first (the newest patch release of each X.Y), then pythonX.Y on
PATH. Shared by the wheel builds and the resolution of the pins."""

import os
import re
import shutil
import subprocess
from pathlib import Path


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
