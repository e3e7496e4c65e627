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
import shutil
import subprocess
import sys
from pathlib import Path

from interpreters import abi_tag, find_interpreter, full_version

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "wheels"
HERE = Path(__file__).resolve().parent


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
    tag = abi_tag(version)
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
    tag = abi_tag(version)
    python = venv(interpreter, OUT / tag / "test-venv")
    # The pins (constraints.txt) hold a line for every CPython this builds for.
    run([python, "-m", "pip", "install", "-q", f"{wheel}[test]"])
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
        full = full_version(interpreter)
        print(f"wheels: CPython {full} at {interpreter}", flush=True)
        try:
            wheel = build(version, interpreter, args)
            closing = test(version, interpreter, wheel)
        except (subprocess.CalledProcessError, RuntimeError, ValueError) as error:
            print(f"wheels: CPython {version} failed: {error}", flush=True)
            failed.append(version)
            continue
        results.append((full, wheel.name, closing))

    print("\nwheels: summary")
    for python, wheel, closing in results:
        print(f"  tested  CPython {python}: {wheel}: pytest {closing}; stubtest passed")
    for version in failed:
        print(f"  FAILED  CPython {version}")
    for version in missing:
        print(f"  MISSING CPython {version}: no interpreter found, no wheel built")
    if failed or (missing and args.require_all):
        sys.exit(1)


if __name__ == "__main__":
    main()
