"""Cross-builds the extension for 64-bit Arm Linux and tests it on an arm64
Debian run under user-mode emulation (qemu-aarch64-static, called directly:
no binfmt handler is needed).

    python packaging/aarch64.py [--werror ON]

1. A minimal arm64 Debian with Python 3 and its headers, in
   build/aarch64/root: debootstrap's first stage fetches the packages from
   the machine's own Debian mirror, and each is unpacked (no maintainer
   scripts run; none are needed to run Python).
2. PyPI's aarch64 wheels of what the tests need (numpy, scipy-openblas32,
   pytest, ...), installed by this machine's pip into build/aarch64/site.
3. The core, its C++ tests and the extension, built with
   g++-aarch64-linux-gnu against those headers and that OpenBLAS (and a
   GoogleTest cross-built from Debian's sources, in build/aarch64/gtest),
   the extension copied into the same folder.
4. pytest on the emulated Python, under qemu's default processor model
   (max), then the recorded results compared function by function
   (tests/data/compare_recorded.py).
5. The recorded results again, test and comparison, under each other
   processor model of MODELS that this qemu has: OpenBLAS picks another
   kernel for each, and the tests pin every kernel the model can run
   (tests/test_recorded_results.py). --record first records the LAPACK
   outcomes of every aarch64 kernel (under max, which runs them all) into
   tests/data/kernel_records.json.
6. The C++ tests under every model of MODELS and CPP_MODELS that this
   qemu has: the latter are SVE processors at each vector length, where
   the circle kernels of that length run and the others are skipped; under
   those, the recorded results of our own arithmetic too.

The first two steps and GoogleTest are kept between runs."""

import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

from debian_root import debian_mirror

try:
    import tomllib
except ImportError:  # Python 3.10: the copy pip carries
    from pip._vendor import tomli as tomllib

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "aarch64"
SYSROOT = OUT / "root"
SITE = OUT / "site"
TOOLCHAIN = ROOT / "cmake" / "aarch64-linux-gnu.cmake"
SUITE = "bookworm"
PYTHON_VERSION = "3.11"
# What the tests need: the project's dependencies and its test extra, read
# from pyproject.toml so that a new test tool (a pytest plugin, say) comes
# here too. The type checkers (mypy, pyright) read the stubs, which are the
# same on every processor; they and their tests are left out here.
_PROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
SITE_REQUIRES = _PROJECT["dependencies"] + [
    r for r in _PROJECT["optional-dependencies"]["test"] if not r.startswith(("mypy", "pyright"))
]
IGNORED = ["tests/test_type_stubs.py"]
DESELECTED = [
    # qemu's user-mode emulation does not pass an address-space limit set by
    # the guest on to its own process (it would bound the emulator too), so
    # the out-of-memory test's billion coordinates are converted for real and
    # the test runs into its deadline.
    "tests/test_errors.py::test_out_of_memory_is_a_memory_error",
    # The limits page prints K for semi-axes up to 10^12, where rounding
    # decides K (the page says so): it quotes x86-64's LAPACK, and aarch64's
    # kernels round otherwise (docs/platforms.md).
    "tests/test_doc_examples.py::test_example_prints_what_the_text_says[docs/limits.md:78]",
    # Long by construction (millions of points, so that many checks fall in
    # one call); emulated, they outlast the deadlines the children are given.
    "tests/test_fit_signals.py::test_another_thread_runs_while_a_fit_computes",
    "tests/test_signals.py::test_sigint_every_5_ms_does_not_keep_a_fit_from_ending[fit_lsq, float64]",
    "tests/test_signals.py::test_sigint_every_5_ms_does_not_keep_a_fit_from_ending[fit_lsq, pandas]",
    "tests/test_signals.py::test_sigint_every_5_ms_does_not_keep_a_fit_from_ending[fit_lsq, float32]",
]
PLATFORMS = ["manylinux2014_aarch64", "manylinux_2_28_aarch64", "linux_aarch64"]
# qemu's processor models, the default first, and the OpenBLAS kernel that
# scipy-openblas32 0.3.34 picks under each: armv9sme, neoversen1,
# cortexa57, a64fx, cortexa53, armv8.
MODELS = ["max", "neoverse-n1", "cortex-a57", "a64fx", "cortex-a53", "cortex-a35"]
# The C++ tests run under those and under max with SVE vectors of 128, 256
# and 512 bits (max alone has qemu's default length): the circle kernels of
# that length run, and those of the others are skipped.
CPP_MODELS = ["max,sve128=on", "max,sve256=on", "max,sve512=on"]
GTEST_SOURCE = Path("/usr/src/googletest")
GTEST = OUT / "gtest"
QEMU = "qemu-aarch64-static"


def run(cmd, **kwargs):
    print("+ " + " ".join(str(c) for c in cmd), flush=True)
    return subprocess.run([str(c) for c in cmd], check=True, cwd=ROOT, **kwargs)


def mirror():
    found = debian_mirror(SUITE)
    if found is None:
        sys.exit("no Debian mirror found in /etc/apt: the arm64 system is fetched from the one apt uses")
    return found


def sysroot():
    done = SYSROOT / ".unpacked"
    if done.exists():
        return
    shutil.rmtree(SYSROOT, ignore_errors=True)
    run(
        ["debootstrap", "--arch=arm64", "--foreign", "--variant=minbase"]
        + [f"--include=python3,libpython{PYTHON_VERSION}-dev", SUITE, SYSROOT, mirror()]
    )
    for deb in sorted((SYSROOT / "var" / "cache" / "apt" / "archives").glob("*.deb")):
        subprocess.run(["dpkg-deb", "-x", deb, SYSROOT], check=True)
    # The emulator looks for a file in the root first, then on the host:
    # an empty folder here keeps the host's packages out of sys.path.
    (SYSROOT / "usr" / "local" / "lib" / f"python{PYTHON_VERSION}" / "dist-packages").mkdir(parents=True, exist_ok=True)
    done.touch()


def site():
    stamp = SITE / ".requires"
    wanted = "\n".join(SITE_REQUIRES)
    if stamp.exists() and stamp.read_text() == wanted:
        return
    shutil.rmtree(SITE, ignore_errors=True)
    platforms = [arg for p in PLATFORMS for arg in ("--platform", p)]
    run(
        [sys.executable, "-m", "pip", "install", "-q", "--target", SITE, "--only-binary=:all:"]
        + platforms
        + ["--implementation", "cp", "--python-version", PYTHON_VERSION, *SITE_REQUIRES]
    )
    stamp.write_text(wanted)


def python_headers():
    """Debian's headers, with its multiarch pyconfig.h wrapper replaced by
    the arm64 file it would include: the cross compiler does not search the
    arm64 system's /usr/include, whose C library headers are its own."""
    headers = OUT / "include" / f"python{PYTHON_VERSION}"
    shutil.rmtree(headers, ignore_errors=True)
    shutil.copytree(SYSROOT / "usr" / "include" / f"python{PYTHON_VERSION}", headers)
    shutil.copy(SYSROOT / "usr" / "include" / "aarch64-linux-gnu" / f"python{PYTHON_VERSION}" / "pyconfig.h", headers)
    return headers


def gtest():
    """GoogleTest for arm64, from the sources of Debian's libgtest-dev."""
    done = GTEST / ".built"
    if done.exists():
        return
    if not (GTEST_SOURCE / "CMakeLists.txt").exists():
        sys.exit(f"no GoogleTest sources in {GTEST_SOURCE}: install Debian's libgtest-dev")
    shutil.rmtree(GTEST, ignore_errors=True)
    build = OUT / "gtest-build"
    run(
        ["cmake", "-S", GTEST_SOURCE, "-B", build, "-G", "Ninja", f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}"]
        + ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_GMOCK=OFF", f"-DCMAKE_INSTALL_PREFIX={GTEST}"]
    )
    run(["cmake", "--build", build, "--target", "install"])
    shutil.rmtree(build)
    done.touch()


def core_tests_emulator(build):
    """A host script that ctest and GoogleTest's discovery run the C++ tests
    through, on the cross compiler's own C library. The tests see it as
    their argv[0], so that a death test that runs its program again (the
    threadsafe style) starts this script, and so the emulator, once more."""
    tests = build / "curvalo_core_tests"
    script = OUT / "emulated_core_tests"
    script.write_text(
        f'#!/bin/sh\n[ "$1" = "{tests}" ] && shift\nexec {QEMU} -L /usr/aarch64-linux-gnu -0 "$0" "{tests}" "$@"\n'
    )
    script.chmod(0o755)
    return script


def cross_build(werror):
    build = OUT / "build"
    emulator = core_tests_emulator(build)
    run(
        ["cmake", "-S", ".", "-B", build, "-G", "Ninja", f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}"]
        + ["-DCMAKE_BUILD_TYPE=Release", "-DCURVALO_BUILD_MODULE=ON", f"-DCURVALO_WERROR={werror}"]
        + ["-DCURVALO_BUILD_TESTS=ON", f"-DGTest_DIR={GTEST / 'lib' / 'cmake' / 'GTest'}"]
        + [f"-DCMAKE_CROSSCOMPILING_EMULATOR={emulator}"]
        + [f"-DCURVALO_OPENBLAS_DIR={SITE / 'scipy_openblas32' / 'lib'}"]
        + [f"-DPython_EXECUTABLE={sys.executable}", f"-DPython_INCLUDE_DIR={python_headers()}"]
    )
    run(["cmake", "--build", build])
    (module,) = build.glob("curvalo*.so")
    (fit_core,) = build.glob("_core*.so")
    # Laid out as the wheel lays them out, each named for the arm64
    # interpreter whatever suffix the host's gave it.
    suffix = f"cpython-{PYTHON_VERSION.replace('.', '')}-aarch64-linux-gnu.so"
    shutil.copy(module, SITE / f"curvalo.{suffix}")
    for package in (ROOT / "stubs" / "curvalo-stubs", ROOT / "python" / "curvalo_fit"):
        shutil.rmtree(SITE / package.name, ignore_errors=True)
        shutil.copytree(package, SITE / package.name)
    shutil.copy(fit_core, SITE / "curvalo_fit" / f"_core.{suffix}")
    for built in (module, fit_core):
        run(["aarch64-linux-gnu-readelf", "-h", built], stdout=subprocess.DEVNULL)


def emulated_python():
    """A host script that starts the arm64 interpreter. It passes its own
    path as argv[0], so that sys.executable is this script and the tests'
    child interpreters run emulated too; it puts the package folder on
    PYTHONPATH itself, for children started with an environment of their
    own."""
    script = OUT / "python3"
    script.write_text(
        f'#!/bin/sh\nPYTHONPATH="{SITE}${{PYTHONPATH:+:$PYTHONPATH}}" PYTHONDONTWRITEBYTECODE=1 '
        f'exec {QEMU} -L "{SYSROOT}" -0 "$0" "{SYSROOT}/usr/bin/python{PYTHON_VERSION}" "$@"\n'
    )
    script.chmod(0o755)
    return script


def available_models(models):
    """The models that this qemu emulates, and the ones it does not."""
    # It prints the list and exits with status 1.
    listed = subprocess.run([QEMU, "-cpu", "help"], capture_output=True, text=True).stdout.split()
    # A model's options (max,sve256=on) are not listed; an unknown one
    # makes the emulator fail before the program starts.
    have = [m for m in models if m.split(",")[0] in listed and (m == m.split(",")[0] or takes_options(m))]
    return have, [m for m in models if m not in have]


def takes_options(model):
    true = [QEMU, "-L", SYSROOT, "-cpu", model, SYSROOT / "usr" / "bin" / "true"]
    return subprocess.run(true, capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--werror", default="ON")
    parser.add_argument("--record", action="store_true", help="record every aarch64 kernel's LAPACK outcomes first")
    parser.add_argument("pytest_args", nargs="*", help="passed to pytest")
    args = parser.parse_args()
    started = time.monotonic()
    sysroot()
    site()
    gtest()
    cross_build(args.werror)
    python = emulated_python()
    cpp_models, cpp_absent = available_models(MODELS + CPP_MODELS)
    models, absent = [m for m in cpp_models if m in MODELS], [m for m in cpp_absent if m in MODELS]
    # Each model runs the kernel OpenBLAS picks for it: a kernel pinned for
    # the host (OPENBLAS_CORETYPE) means nothing here. qemu reads the model
    # from QEMU_CPU, and the tests' children inherit it.
    base = {k: v for k, v in os.environ.items() if k != "OPENBLAS_CORETYPE"}
    env = {**base, "QEMU_CPU": models[0]}
    about = "import platform; print(platform.machine(), platform.python_version())"
    machine = run([python, "-c", about], env=env, capture_output=True, text=True)
    print(f"aarch64: emulated Python reports {machine.stdout.strip()}", flush=True)
    if args.record:
        run([python, ROOT / "tests" / "data" / "recorded_cases.py", "--kernels"], env=env)
    pytest = [python, "-m", "pytest", "-p", "no:cacheprovider"]
    tests = subprocess.run(
        [
            *pytest,
            *[f"--ignore={p}" for p in IGNORED],
            *[f"--deselect={t}" for t in DESELECTED],
            *args.pytest_args,
        ],
        cwd=ROOT,
        env=env,
    )
    failed = [f"pytest under {models[0]}"] if tests.returncode else []
    compare = [python, ROOT / "tests" / "data" / "compare_recorded.py"]
    for model in models:
        env = {**base, "QEMU_CPU": model}
        print(f"aarch64: the recorded results under qemu's {model}", flush=True)
        if model != models[0]:
            recorded = subprocess.run([*pytest, "-q", "tests/test_recorded_results.py"], cwd=ROOT, env=env)
            if recorded.returncode:
                failed.append(f"recorded results under {model}")
        if subprocess.run(compare, cwd=ROOT, env=env).returncode:
            failed.append(f"comparison under {model}")
    for model in cpp_models:
        env = {**base, "QEMU_CPU": model}
        if model not in MODELS:
            # The bits of our own arithmetic, under the kernels this length
            # chooses. (LAPACK's records hold at max's default length only:
            # OpenBLAS's SVE kernels round otherwise at other lengths.)
            print(f"aarch64: the recorded results of our own arithmetic under qemu's {model}", flush=True)
            own = [*pytest, "-q", "tests/test_recorded_results.py::test_same_bits_as_recorded"]
            if subprocess.run(own, cwd=ROOT, env=env).returncode:
                failed.append(f"recorded results under {model}")
        print(f"aarch64: the C++ tests under qemu's {model}", flush=True)
        ctest = ["ctest", "--test-dir", OUT / "build", "--output-on-failure", "-j", str(len(os.sched_getaffinity(0)))]
        if subprocess.run(ctest, cwd=ROOT, env=env).returncode:
            failed.append(f"C++ tests under {model}")
    took = time.monotonic() - started
    print(
        f"aarch64: processor models {', '.join(models)}" + (f" (this qemu lacks {', '.join(absent)})" if absent else "")
    )
    print(
        f"aarch64: C++ tests under {', '.join(cpp_models)}"
        + (f" (this qemu lacks {', '.join(cpp_absent)})" if cpp_absent else "")
    )
    print(f"aarch64: {'failed: ' + ', '.join(failed) if failed else 'passed'}, {took:.0f} s in all")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
