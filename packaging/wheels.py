"""Builds a manylinux2014 wheel for each CPython the project supports that
this machine has, installs each in a venv of its own and tests it there.

    python packaging/wheels.py --versions 3.10 3.11 3.12 3.13 --auditwheel A
        --build-requires "scikit-build-core>=0.10" ... [--require-all]

Interpreters are found in pyenv's versions folder (the newest patch release
of each), then as pythonX.Y on PATH. A version that is not found is named in
the summary; with --require-all it fails the run. Everything is kept under
build/wheels/cpXY, so a second run only rebuilds what changed; the repaired
wheels are collected in build/wheels/dist."""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "wheels"
HERE = Path(__file__).resolve().parent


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


def run(cmd, **kwargs):
    print("+ " + " ".join(str(c) for c in cmd), flush=True)
    subprocess.run([str(c) for c in cmd], check=True, cwd=ROOT, **kwargs)


def venv(interpreter, path):
    python = path / "bin" / "python"
    if not python.exists():
        run([interpreter, "-m", "venv", path])
        run([python, "-m", "pip", "install", "-q", "--upgrade", "pip"])
    return python


def build(version, interpreter, args):
    """One repaired, checked wheel for `interpreter`; returns its path."""
    tag = "cp" + version.replace(".", "")
    work = OUT / tag
    python = venv(interpreter, work / "build-venv")
    requires = work / "build-venv" / ".requires"
    if not requires.exists() or requires.read_text() != "\n".join(args.build_requires):
        run([python, "-m", "pip", "install", "-q", *args.build_requires])
        requires.write_text("\n".join(args.build_requires))
    raw = work / "raw"
    shutil.rmtree(raw, ignore_errors=True)
    # The build venv's bin first: scikit-build-core takes its cmake and ninja.
    env = dict(os.environ, PATH=f"{python.parent}{os.pathsep}{os.environ['PATH']}")
    run(
        [python, "-m", "pip", "wheel", "-q", "--no-build-isolation", "--no-deps"]
        + ["-C", f"cmake.define.CURVALO_WERROR={args.werror}", "-w", raw, "."],
        env=env,
    )
    (built,) = raw.glob("curvalo-*.whl")
    for old in (OUT / "dist").glob(f"curvalo-*-{tag}-*.whl"):
        old.unlink()
    # --plat fails the repair if any symbol needs more than glibc 2.17.
    run(
        [args.auditwheel, "repair", "--plat", f"manylinux_2_17_{os.uname().machine}"]
        + ["--exclude", "libscipy_openblas.so", "-w", OUT / "dist", built]
    )
    (wheel,) = (OUT / "dist").glob(f"curvalo-*-{tag}-*.whl")
    run([args.checker_python, HERE / "check_wheel.py", wheel])
    return wheel


def test(version, interpreter, wheel):
    """Installs `wheel` in a venv of its own; runs pytest and stubtest there.
    Returns pytest's closing line."""
    tag = "cp" + version.replace(".", "")
    python = venv(interpreter, OUT / tag / "test-venv")
    try:
        run([python, "-m", "pip", "install", "-q", f"{wheel}[test]"])
    except subprocess.CalledProcessError:
        # The pins are resolved for one CPython; some have no release for
        # another (numpy 2.4 needs 3.11). The OpenBLAS pin, which the
        # recorded bits depend on, is kept; the rest take their ranges.
        pins = Path(os.environ.get("PIP_CONSTRAINT", ""))
        kept = OUT / tag / "constraints.txt"
        lines = pins.read_text().splitlines() if pins.is_file() else []
        kept.write_text("".join(f"{line}\n" for line in lines if line.lower().startswith("scipy-openblas32")))
        print(f"wheels: CPython {version}: the pinned test tools do not install; only scipy-openblas32 stays pinned")
        run([python, "-m", "pip", "install", "-q", f"{wheel}[test]"], env=dict(os.environ, PIP_CONSTRAINT=str(kept)))
    run([python, "-m", "pip", "install", "-q", "--force-reinstall", "--no-deps", wheel])
    # The console script, not `python -m`, keeps the source tree off sys.path.
    pytest = subprocess.run(
        [python.parent / "pytest", "-p", "no:cacheprovider"],
        cwd=ROOT,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    print(pytest.stdout, end="", flush=True)
    lines = [line for line in pytest.stdout.splitlines() if line.strip()]
    closing = lines[-1].strip("= ") if lines else "no output"
    if pytest.returncode != 0:
        raise RuntimeError(f"pytest failed: {closing}")
    run([python, "-m", "mypy.stubtest", "curvalo"])
    return closing


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--versions", nargs="+", required=True)
    parser.add_argument("--build-requires", nargs="+", required=True)
    parser.add_argument("--auditwheel", required=True)
    parser.add_argument("--checker-python", default=sys.executable, help="a Python with pyelftools")
    parser.add_argument("--werror", default="ON")
    parser.add_argument("--require-all", action="store_true")
    args = parser.parse_args()

    results, missing, failed = [], [], []
    for version in args.versions:
        interpreter = find_interpreter(version)
        if interpreter is None:
            print(f"wheels: CPython {version} not found (pyenv versions, python{version} on PATH)", flush=True)
            missing.append(version)
            continue
        full = subprocess.run([interpreter, "-c", "import platform; print(platform.python_version())"], **_text)
        print(f"wheels: CPython {full.stdout.strip()} at {interpreter}", flush=True)
        try:
            wheel = build(version, interpreter, args)
            closing = test(version, interpreter, wheel)
        except (subprocess.CalledProcessError, RuntimeError, ValueError) as error:
            print(f"wheels: CPython {version} failed: {error}", flush=True)
            failed.append(version)
            continue
        results.append((full.stdout.strip(), wheel.name, closing))

    print("\nwheels: summary")
    for python, wheel, closing in results:
        print(f"  tested  CPython {python}: {wheel}: pytest {closing}; stubtest passed")
    for version in failed:
        print(f"  FAILED  CPython {version}")
    for version in missing:
        print(f"  MISSING CPython {version}: no interpreter found, no wheel built")
    if failed or (missing and args.require_all):
        sys.exit(1)


_text = {"capture_output": True, "text": True, "check": True}

if __name__ == "__main__":
    main()
