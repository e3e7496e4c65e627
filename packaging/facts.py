"""The build's facts, each stated once in pyproject.toml and read from there
by the Makefile, packaging/wheels.py and cibuildwheel's block:

    python packaging/facts.py versions        the CPython versions wheels are made for
    python packaging/facts.py cibw-build      the same, as cibuildwheel's build selection
    python packaging/facts.py build-requires  what a build without isolation installs
    python packaging/facts.py repair -w DIR WHEEL
                                              repairs WHEEL into DIR (a manylinux2014 wheel)
    python packaging/facts.py test [--tests DIR] [PYTEST_ARG...]
                                              tests the installed module: pytest, then stubtest

The versions are the trove classifiers ("Programming Language :: Python ::
3.12"), which PyPI shows anyway; the build requirements are [build-system]'s
plus the [tool.curvalo] build-tools that scikit-build-core would fetch under
isolation; the repair and test commands are [tool.curvalo]'s."""

import argparse
import os
import shlex
import subprocess
import sys
from pathlib import Path

try:
    import tomllib
except ImportError:  # Python 3.10: the copy pip carries
    from pip._vendor import tomli as tomllib

ROOT = Path(__file__).resolve().parent.parent
PYPROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))
FACTS = PYPROJECT["tool"]["curvalo"]
CLASSIFIER = "Programming Language :: Python :: "


def versions():
    """['3.10', ..., '3.15']: the minor versions the classifiers name."""
    found = []
    for classifier in PYPROJECT["project"]["classifiers"]:
        version = classifier.removeprefix(CLASSIFIER)
        if classifier.startswith(CLASSIFIER) and version.count(".") == 1 and version.replace(".", "").isdigit():
            found.append(version)
    return found


def build_requires():
    return PYPROJECT["build-system"]["requires"] + FACTS["build-tools"]


def repair_command(wheel, dest_dir, auditwheel="auditwheel"):
    """The repair as argv: --plat fails it if any symbol needs more than glibc 2.17."""
    words = shlex.split(FACTS["repair-command"].replace("{arch}", os.uname().machine))
    fields = {"{wheel}": str(wheel), "{dest_dir}": str(dest_dir)}
    return [auditwheel, *[fields.get(w, w) for w in words[1:]]]


def test_commands(bin_dir, tests=None, pytest_args=()):
    """pytest, then stubtest, as argv lists run from the venv's bin folder.
    The console script, not `python -m pytest`, keeps the source tree off
    sys.path; stubtest checks the installed stubs against the installed module."""
    commands = []
    for command in FACTS["test-commands"]:
        words = shlex.split(command)
        words[0] = str(Path(bin_dir) / words[0])
        if Path(words[0]).name == "pytest":
            words += [*pytest_args, *([str(tests)] if tests else [])]
        commands.append(words)
    return commands


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    sub.add_parser("versions")
    sub.add_parser("cibw-build")
    sub.add_parser("build-requires")
    repair = sub.add_parser("repair")
    repair.add_argument("-w", dest="dest_dir", required=True)
    repair.add_argument("wheel")
    test = sub.add_parser("test")
    test.add_argument("--tests", help="the tests folder, when not run from the sources")
    test.add_argument("pytest_args", nargs="*")
    args = parser.parse_args()

    if args.what == "versions":
        print(" ".join(versions()))
    elif args.what == "cibw-build":
        print(" ".join(f"cp{v.replace('.', '')}-*" for v in versions()))
    elif args.what == "build-requires":
        print(" ".join(shlex.quote(r) for r in build_requires()))
    elif args.what == "repair":
        sys.exit(subprocess.run(repair_command(args.wheel, args.dest_dir)).returncode)
    else:
        bin_dir = Path(sys.executable).parent
        failed = 0
        for command in test_commands(bin_dir, args.tests, args.pytest_args):
            print("+ " + shlex.join(command), flush=True)
            failed = failed or subprocess.run(command).returncode
        sys.exit(failed)


if __name__ == "__main__":
    main()
