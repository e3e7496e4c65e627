"""Builds a manylinux2014 wheel for each CPython the project supports,
installs each in a venv of its own and tests it there with pytest and
stubtest.

    python packaging/wheels.py [--versions 3.10 ...] [--require-all] [--no-debian]
        [--auditwheel A] [--build-requires R ...]

The versions default to the classifiers', the build requirements to
pyproject.toml's (packaging/facts.py, which also gives the repair command
and the tests); --auditwheel names the auditwheel to repair with.

Interpreters are found in pyenv's versions folder (the newest patch release
of each), then as pythonX.Y on PATH; a version this machine lacks is taken
from a Debian sid system that packaging/debian_root.py makes in
build/debian-sid (built there with sid's compiler, repaired and checked
here, tested there). A version that cannot be had is named in the summary;
with --require-all it fails the run. Everything is kept under
build/wheels/cpXY (in the Debian system: /build/wheels/cpXY), so a second
run only rebuilds what changed; the repaired wheels are collected in
build/wheels/dist.

A version X.Yt is the free-threaded CPython X.Y, which debian_root.py
compiles in the Debian system; its wheel (cpXYt) is built and tested there
like any other. Test requirements with no wheel for it are left out, each
named in the summary with the reason, and the tests that need them skip.

For CPython 3.14 and newer from Debian, the extension is also compiled with
Py_GIL_DISABLED defined, as a free-threaded build compiles it: Debian ships
no free-threaded interpreter of those, so this checks the compilation, not
the module's loading."""

import argparse
import os
import re
import subprocess
import sys
import time
from pathlib import Path

import facts
import tomllib
from interpreters import Debian, abi_tag, locate

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "wheels"
HERE = Path(__file__).resolve().parent


def run(cmd, **kwargs):
    print("+ " + " ".join(str(c) for c in cmd), flush=True)
    return subprocess.run([str(c) for c in cmd], check=True, cwd=ROOT, **kwargs)


def venv(target, path):
    python = path / "bin" / "python"
    # pyvenv.cfg, not the python link: in the Debian system that points to
    # a path of the system's own.
    if not target.outside(path / "pyvenv.cfg").exists():
        target.run([target.interpreter, "-m", "venv", path])
        target.run([python, "-m", "pip", "install", "-q", "--upgrade", "pip"])
    return python


def build(version, target, args):
    """One repaired, checked wheel for the target's interpreter; returns its
    path on this machine."""
    tag = abi_tag(version)
    work = target.work(f"wheels/{tag}")
    python = venv(target, work / "build-venv")
    requires = target.outside(work / "build-venv" / ".requires")
    if not requires.exists() or requires.read_text() != "\n".join(args.build_requires):
        target.run([python, "-m", "pip", "install", "-q", *args.build_requires])
        target.write(requires, "\n".join(args.build_requires))
    raw = work / "raw"
    if target.outside(raw).exists():
        target.run(["rm", "-rf", raw])
    # The build venv's bin first: scikit-build-core takes its cmake and ninja.
    build_dir = ["-C", f"build-dir={work / 'cmake'}"] if isinstance(target, Debian) else []
    target.run(
        [python, "-m", "pip", "wheel", "-q", "--no-build-isolation", "--no-deps", *build_dir]
        + ["-C", f"cmake.define.CURVALO_WERROR={args.werror}", "-w", raw, "."],
        path=python.parent,
    )
    (built,) = target.outside(raw).glob("curvalo-*.whl")
    for old in (OUT / "dist").glob(f"curvalo-*-{tag}-*.whl"):
        old.unlink()
    run(facts.repair_command(built, OUT / "dist", args.auditwheel))
    (wheel,) = (OUT / "dist").glob(f"curvalo-*-{tag}-*.whl")
    run([args.checker_python, HERE / "check_wheel.py", wheel])
    return wheel


def gil_disabled_check(version, target, args):
    """The extension compiled and linked with Py_GIL_DISABLED defined (not loaded)."""
    work = target.work(f"wheels/{abi_tag(version)}")
    python = work / "build-venv" / "bin" / "python"
    folder = work / "gil-disabled"
    target.run(
        ["cmake", "-S", ".", "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCURVALO_BUILD_MODULE=ON"]
        + [f"-DCURVALO_WERROR={args.werror}", "-DCMAKE_CXX_FLAGS=-DPy_GIL_DISABLED=1", f"-DPython_EXECUTABLE={python}"],
        path=python.parent,
        stdout=subprocess.DEVNULL,
    )
    target.run(["cmake", "--build", folder, "--target", "curvalo"], path=python.parent)


# Pins that differ for a free-threaded interpreter, whose wheels some
# releases lack: NumPy's cp313t wheels end with 2.4.
FREE_THREADED_PINS = {"3.13t": {"numpy": "2.4.6"}}


def free_threaded_constraints(version, target, work):
    """constraints.txt with the pins of FREE_THREADED_PINS in place of the
    version's own, written beside the venv; returns its path there."""
    pins = FREE_THREADED_PINS.get(version, {})
    lines = []
    for line in (ROOT / "constraints.txt").read_text().splitlines():
        name = re.match(r"([A-Za-z0-9_.-]+)==", line)
        if name and name.group(1).lower() in pins:
            continue
        lines.append(line)
    lines += [f"{name}=={pin}" for name, pin in pins.items()]
    path = work / "constraints.txt"
    target.write(target.outside(path), "\n".join(lines) + "\n")
    return path


def install_test_requirements(version, target, python, installed, work):
    """The wheel and its test extra. On a free-threaded interpreter each
    requirement is installed alone, from wheels only, and one that has none
    for it is left out; returns the texts that name what was left out."""
    if not version.endswith("t"):
        # The pins (constraints.txt) hold a line for every CPython this builds for.
        target.run([python, "-m", "pip", "install", "-q", f"{installed}[test]"])
        return []
    # Its own pins replace constraints.txt, which the environment would add.
    env = {name: value for name, value in os.environ.items() if name != "PIP_CONSTRAINT"}
    pins = ["-c", free_threaded_constraints(version, target, work)]
    extras = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["optional-dependencies"]["test"]
    target.run([python, "-m", "pip", "install", "-q", *pins, "--only-binary", ":all:", installed], env=env)
    left_out = []
    for requirement in extras:
        done = target.run(
            [python, "-m", "pip", "install", "-q", *pins, "--only-binary", ":all:", requirement],
            env=env,
            check=False,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        if done.returncode != 0:
            left_out.append(f"{requirement.split(';')[0].strip()} (no wheel for {abi_tag(version)})")
    return left_out


def test(version, target, wheel):
    """Installs `wheel` in a venv of its own; runs pytest and stubtest there.
    Returns pytest's closing line and whether both passed."""
    work = target.work(f"wheels/{abi_tag(version)}")
    try:
        return run_tests(version, target, wheel, work)
    finally:
        # A test venv with the test extra is over a gigabyte; six of them
        # would fill a small disk, and the next run installs afresh from
        # pip's cache in seconds.
        target.run(["rm", "-rf", work / "test-venv"])


def run_tests(version, target, wheel, work):
    python = venv(target, work / "test-venv")
    installed = target.put(wheel, work)
    left_out = install_test_requirements(version, target, python, installed, work)
    target.run([python, "-m", "pip", "install", "-q", "--force-reinstall", "--no-deps", installed])
    summaries, passed = [], True
    for command in facts.test_commands(python.parent, pytest_args=["-p", "no:cacheprovider"]):
        name = Path(command[0]).name if Path(command[0]).name != "python" else command[2]
        if name == "mypy.stubtest" and any(text.startswith("mypy") for text in left_out):
            summaries.append("stubtest skipped (no mypy)")
            continue
        done = target.run(command, check=False, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(done.stdout, end="", flush=True)
        lines = [line for line in done.stdout.splitlines() if line.strip()]
        closing = lines[-1].strip("= ") if lines else "no output"
        summaries.append(f"{name} {closing}" if done.returncode == 0 else f"{name} FAILED (exit {done.returncode})")
        passed = passed and done.returncode == 0
    skipped = f"; left out: {', '.join(left_out)}" if left_out else ""
    return "; ".join(summaries) + skipped, passed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--versions", nargs="+", default=facts.versions())
    parser.add_argument("--build-requires", nargs="+", default=facts.build_requires())
    parser.add_argument("--auditwheel", default="auditwheel")
    parser.add_argument("--checker-python", default=sys.executable, help="a Python with pyelftools")
    parser.add_argument("--werror", default="ON")
    parser.add_argument("--require-all", action="store_true")
    parser.add_argument("--no-debian", action="store_true", help="only this machine's interpreters")
    args = parser.parse_args()

    # One line per version, in the order asked: (status, version, text).
    lines, prepared = [], set()
    for version in args.versions:
        started = time.monotonic()
        target, problem = locate(version, not args.no_debian)
        if target is None:
            print(f"wheels: CPython {version} {problem}", flush=True)
            lines.append(("MISSING", version, f"{problem}; no wheel built"))
            continue
        if type(target) not in prepared:
            target.prepare()
            prepared.add(type(target))
        full = target.full_version()
        print(f"wheels: CPython {full} at {target.where}", flush=True)
        try:
            wheel = build(version, target, args)
            summary, passed = test(version, target, wheel)
            if isinstance(target, Debian) and tuple(map(int, version.rstrip("t").split("."))) >= (3, 14):
                gil_disabled_check(version, target, args)
                summary += "; compiled with Py_GIL_DISABLED"
        except (subprocess.CalledProcessError, ValueError) as error:
            print(f"wheels: CPython {version} failed: {error}", flush=True)
            lines.append(("FAILED", full, f"in {time.monotonic() - started:.0f} s: {error}"))
            continue
        took = f"in {time.monotonic() - started:.0f} s"
        lines.append(("tested" if passed else "FAILED", full, f"{took}: {wheel.name} ({target.where}): {summary}"))

    print("\nwheels: summary")
    for status, python, text in lines:
        print(f"  {status:7} CPython {python} {text}")
    statuses = {status for status, _, _ in lines}
    if "FAILED" in statuses or ("MISSING" in statuses and args.require_all):
        sys.exit(1)


if __name__ == "__main__":
    main()
