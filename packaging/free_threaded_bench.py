"""Runs benchmarks/thread_scaling.py on the free-threaded CPython of the
Debian system, with the cp313t wheel that `make test-free-threaded` built,
in a venv of its own there; writes its measurement to the path given.

    python packaging/free_threaded_bench.py OUT.json [--version 3.13t]

Without the interpreter or the wheel it says so and writes nothing."""

import argparse
import os
import shutil
import sys
from pathlib import Path

from interpreters import Debian, abi_tag, locate
from wheels import OUT, free_threaded_constraints, venv

BENCH_REQUIRES = ["numpy", "scikit-image", "threadpoolctl"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--version", default="3.13t")
    args = parser.parse_args()
    tag = abi_tag(args.version)
    wheels = sorted((OUT / "dist").glob(f"curvalo-*-{tag}-*.whl"))
    target, problem = locate(args.version)
    if target is None or not wheels:
        why = problem or f"no {tag} wheel in {OUT / 'dist'} (make test-free-threaded builds it)"
        print(f"thread scaling on {args.version}: skipped, {why}")
        return
    target.prepare()
    work = target.work(f"wheels/{tag}")
    python = venv(target, work / "bench-venv")
    env = {name: value for name, value in os.environ.items() if name != "PIP_CONSTRAINT"}
    pins = ["-c", free_threaded_constraints(args.version, target, work)]
    installed = target.put(wheels[-1], work)
    target.run([python, "-m", "pip", "install", "-q", *pins, "--only-binary", ":all:", installed], env=env)
    for requirement in BENCH_REQUIRES:
        done = target.run(
            [python, "-m", "pip", "install", "-q", *pins, "--only-binary", ":all:", requirement], env=env, check=False
        )
        if done.returncode != 0:
            print(f"thread scaling on {args.version}: {requirement} has no {tag} wheel, left out")
    measured = work / "thread_scaling.json"
    target.run([python, target.source / "benchmarks" / "thread_scaling.py", "--json", measured])
    source = target.outside(measured) if isinstance(target, Debian) else Path(measured)
    shutil.copyfile(source, args.out)


if __name__ == "__main__":
    sys.exit(main())
