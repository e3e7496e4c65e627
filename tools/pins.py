"""Moves the pins of constraints.txt, the exact versions that `make` installs
for the builds and tests.

    python tools/pins.py --require 'ruff<0.18' ... [--with 'scipy-openblas32==0.3.34.106.0']
        [--pythons 3.10 3.11 3.12 3.13 3.14 3.15] [--only 3.14 3.15]

Resolves every requirement afresh in a new venv under build/pins: the build
requirements, the dependencies and every extra of pyproject.toml (the ranges
users get; the docs extra's Sphinx, theme, sphinx-gallery and MyST among
them, so no pin is added by hand), the tools named by --require, and any --with requirement (another
build of scipy-openblas32, say). Builds curvalo against that set and runs the
recorded cases (tests/data/recorded_cases.py). If no recorded outcome moved,
the new set replaces constraints.txt; if any did, every moved case is named
with its bits before and after, the new set is left in build/pins, and
constraints.txt stays as it was: bits that move are a change of results,
which takes a decision of its own (and a re-recording).

The set is resolved for the interpreter running this script, then for each
other CPython of --pythons (found as the wheel builds find them, in the
Debian system of packaging/debian_root.py for the versions this machine
lacks), with the OpenBLAS build of the first: every interpreter computes the
same bits. A package whose version differs between interpreters gets one
line per interpreter, with a python_version marker; pip ignores the lines
whose marker does not hold.

--only resolves the wheel tests' set for the versions it names and merges it
into constraints.txt, every other line kept: the pins of a newly supported
CPython, without moving those of the others. It keeps the pins that every
version shares (the lines without a marker) where the new version installs
them, and resolves afresh only if it does not. The OpenBLAS build stays the
one pinned, so no recorded bit can move (`make wheels` runs the recorded
cases on every version)."""

import argparse
import os
import platform
import re
import subprocess
import sys
from pathlib import Path

try:
    import tomllib
except ImportError:  # Python 3.10: the copy pip carries
    from pip._vendor import tomli as tomllib

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "packaging"))
from interpreters import Host, abi_tag, locate  # noqa: E402

CONSTRAINTS = ROOT / "constraints.txt"
WORK = ROOT / "build" / "pins"

HEADER = """\
# Exact versions of every package that `make` installs for the builds and
# tests (pip reads this file through PIP_CONSTRAINT, which the Makefile sets).
# They are pinned because results depend on them: the recorded bits of
# tests/data/recorded_results.json come in part from the OpenBLAS build of
# scipy-openblas32, and the tests compare texts that numpy, mypy and pyright
# print. Users who `pip install curvalo` keep the ranges of pyproject.toml.
#
# Do not edit by hand: `make pins` resolves the set afresh, builds curvalo
# against it, and replaces this file only if no recorded bit moved (it names
# every bit that did). `make pins PINS_WITH='scipy-openblas32==X'` tries
# another build of OpenBLAS.
#
# Resolved on {machine} Linux for CPython {python}.
"""


def requirements(extra_tools, extras=None):
    """What `make` installs: the build requirements, the dependencies, the
    extras named (every one when None) and the tools."""
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())
    wanted = list(project["build-system"]["requires"]) + project["tool"]["curvalo"]["build-tools"]
    wanted += project["project"]["dependencies"]
    for name, group in project["project"]["optional-dependencies"].items():
        if extras is None or name in extras:
            wanted += group
    return wanted + extra_tools + ["pip"]


def canonical(name):
    return re.sub(r"[-_.]+", "-", name).lower()


def run(command, **kwargs):
    print("pins: " + " ".join(str(c) for c in command), flush=True)
    return subprocess.run(command, check=True, **kwargs)


def resolve(target, folder, wanted, env):
    """Installs `wanted` in a new venv of the target's interpreter, in
    build/`folder`; returns its pins, {canonical name: "Name==version"},
    and the venv's python."""
    venv = target.work(folder)
    # A new venv each time, so that nothing from an earlier set stays.
    if target.outside(venv).exists():
        target.run(["rm", "-rf", venv], env=env)
    target.run([target.interpreter, "-m", "venv", venv], env=env)
    python = venv / "bin" / "python"
    target.run([python, "-m", "pip", "install", "-q", "--upgrade", "pip"], env=env)
    target.run([python, "-m", "pip", "install", "-q", *wanted], env=env)
    frozen = target.run([python, "-m", "pip", "freeze", "--all"], env=env, stdout=subprocess.PIPE, text=True).stdout
    pins = {}
    for line in frozen.splitlines():
        if "==" in line and canonical(line.split("==")[0]) != "curvalo":
            pins[canonical(line.split("==")[0])] = line
    return pins, str(python)


def pinned_sets():
    """The sets of constraints.txt, {"3.11": pins, ...}, and the full
    versions its header names, first first. A line without a marker is in
    every set."""
    text = CONSTRAINTS.read_text()
    resolved = re.search(r"for CPython (.*)\.$", text, re.MULTILINE).group(1).split(", ")
    sets = {".".join(v.split(".")[:2]): {} for v in resolved}
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        requirement, _, marker = (part.strip() for part in line.partition(";"))
        name = canonical(requirement.split("==")[0])
        version = re.search(r'python_version == "([\d.]+)"', marker)
        for key in [version.group(1)] if version else sets:
            sets.setdefault(key, {})[name] = requirement
    return sets, resolved


def wheel_test_requirements(openblas):
    """What `make wheels` installs besides the first interpreter: the build
    (with cmake and ninja from PyPI) and the test extra, with the OpenBLAS
    build the first one got."""
    return requirements([], extras=["test"]) + [openblas]


def add_versions(versions, env):
    """--only: the named versions resolved afresh, merged into the pins."""
    sets, resolved = pinned_sets()
    openblas = next(iter(sets.values()))["scipy-openblas32"]
    for version in versions:
        target, problem = locate(version)
        if target is None:
            print(f"pins: CPython {version} {problem}; no pins for it", flush=True)
            return 1
        target.prepare()
        folder, wanted = f"pins/venv-{abi_tag(version)}", wheel_test_requirements(openblas)
        try:
            # The pins every version shares, where this one installs them.
            sets[version], _ = resolve(target, folder, wanted, dict(env, PIP_CONSTRAINT=str(CONSTRAINTS)))
        except subprocess.CalledProcessError:
            print(f"pins: CPython {version} does not install with the shared pins; resolving afresh", flush=True)
            sets[version], _ = resolve(target, folder, wanted, env)
        full = target.full_version()
        resolved = [v for v in resolved if not v.startswith(f"{version}.")] + [full]
    pins = merged(sets)
    text = HEADER.format(python=", ".join(resolved), machine=platform.machine()) + "\n".join(pins) + "\n"
    old = set(CONSTRAINTS.read_text().splitlines())
    changes = [f"  {line}" for line in pins if line not in old]
    print("pins: the new set differs in\n" + ("\n".join(changes) if changes else "  nothing"))
    CONSTRAINTS.write_text(text)
    print(f"pins: constraints.txt rewritten for {', '.join(versions)}; the other versions' pins are as they were")
    return 0


def merged(sets):
    """One constraints line per package, or, where the interpreters of
    `sets` ({"3.11": pins, ...}) that install it disagree on its version,
    one line per interpreter that has it, with its marker. (A plain line
    for a package some interpreter does not install constrains nothing
    there.)"""
    lines = []
    for name in sorted(set().union(*sets.values())):
        found = {version: pins[name] for version, pins in sets.items() if name in pins}
        if len(set(found.values())) == 1:
            lines.append(next(iter(found.values())))
        else:
            lines += [f'{line} ; python_version == "{version}"' for version, line in found.items()]
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--require", nargs="*", default=[], help="tools the Makefile installs beside the project")
    parser.add_argument("--with", dest="extra", nargs="*", default=[], help="requirements to try, e.g. a build")
    parser.add_argument("--pythons", nargs="*", default=[], help="other CPython versions to pin for, X.Y")
    parser.add_argument("--only", nargs="*", default=[], help="pin only these versions, X.Y, keeping the others")
    args = parser.parse_args()

    # The current pins must not steer the new resolution.
    env = {k: v for k, v in os.environ.items() if k != "PIP_CONSTRAINT"}
    if args.only:
        return add_versions(args.only, env)
    first = ".".join(platform.python_version_tuple()[:2])
    first_pins, python = resolve(Host(sys.executable), "pins/venv", requirements(args.require) + args.extra, env)
    sets = {first: first_pins}
    resolved = [platform.python_version()]
    wheel_tests = wheel_test_requirements(first_pins["scipy-openblas32"])
    for version in args.pythons:
        if version == first:
            continue
        target, problem = locate(version)
        if target is None:
            print(f"pins: CPython {version} {problem}; no pins for it", flush=True)
            continue
        target.prepare()
        sets[version], _ = resolve(target, f"pins/venv-{abi_tag(version)}", wheel_tests, env)
        resolved.append(target.full_version())

    pins = merged(sets)
    machine = platform.machine()
    text = HEADER.format(python=", ".join(resolved), machine=machine) + "\n".join(pins) + "\n"
    candidate = WORK / "constraints.txt"
    candidate.write_text(text)

    # The bits are checked with the first interpreter's set: they depend on
    # the OpenBLAS build, which every interpreter shares.
    run(
        [python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-deps", "-C", f"build-dir={WORK / 'build'}"]
        + [str(ROOT)],
        env=env,
    )
    moved = subprocess.run([python, str(ROOT / "tests" / "data" / "recorded_cases.py"), "--compare"], env=env, cwd=WORK)

    old = set(CONSTRAINTS.read_text().splitlines()) if CONSTRAINTS.exists() else set()
    changes = [f"  {line}" for line in pins if line not in old]
    print("pins: the new set differs in\n" + ("\n".join(changes) if changes else "  nothing"))
    if moved.returncode != 0:
        print(f"pins: recorded bits moved (listed above); constraints.txt is unchanged, the new set is in {candidate}")
        return 1
    CONSTRAINTS.write_text(text)
    print("pins: no recorded bit moved; constraints.txt rewritten. `make test` checks the rest with the new set.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
