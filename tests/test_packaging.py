"""The installed module loads its LAPACK from the scipy-openblas32 package it
depends on, and from nowhere else (no system BLAS); wheels are made for every
CPython the package supports; every requirement that `make` installs has its
pin."""

import importlib.util
import json
import pathlib
import re

import pytest

MAPS = pathlib.Path("/proc/self/maps")
ROOT = pathlib.Path(__file__).resolve().parents[1]


@pytest.mark.skipif(not MAPS.exists(), reason="reads the loader's map of a Linux process")
def test_lapack_is_the_one_of_the_scipy_openblas32_package(child):
    # The child imports curvalo alone: importing scipy_openblas32 there would
    # load the library by itself and hide a module that cannot find it.
    result = child(
        """
        import json, curvalo
        curvalo.taubin_svd([0.0, 4.0, 2.0, 2.0], [0.0, 0.0, 2.0, -2.0])
        with open("/proc/self/maps") as maps:
            paths = {line.split()[-1] for line in maps if "/" in line}
        print(json.dumps(sorted(p for p in paths if "blas" in p.lower() or "lapack" in p.lower())))
        """
    )
    assert result.returncode == 0, result.stderr
    package = pathlib.Path(importlib.util.find_spec("scipy_openblas32").origin).parent
    loaded = [pathlib.Path(p).resolve() for p in json.loads(result.stdout)]
    assert loaded == [(package / "lib" / "libscipy_openblas.so").resolve()]


def test_the_wheels_cover_every_cpython_from_requires_python_on():
    # The classifiers are the one list of versions (packaging/facts.py);
    # requires-python states its floor again, for pip.
    spec = importlib.util.spec_from_file_location("facts", ROOT / "packaging" / "facts.py")
    facts = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(facts)
    minors = [int(v.split(".")[1]) for v in facts.versions()]
    assert facts.PYPROJECT["project"]["requires-python"] == f">=3.{minors[0]}"
    assert minors == list(range(minors[0], minors[0] + len(minors)))


def test_every_requirement_that_make_installs_is_pinned():
    # `make pins` resolves every one of them (tools/pins.py: the build, the
    # dependencies, every extra, the documentation's included, and the
    # Makefile's own tools); one without a pin was added by hand.
    spec = importlib.util.spec_from_file_location("pins", ROOT / "tools" / "pins.py")
    pins = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(pins)
    makefile = (ROOT / "Makefile").read_text(encoding="utf-8")
    tools = []
    for variable in ("LINT_REQUIRES", "WHEEL_TOOLS"):
        line = re.search(rf"^{variable}\s*:=(.*)$", makefile, re.MULTILINE)
        assert line, f"the Makefile no longer sets {variable}"
        tools += line.group(1).replace('"', "").split()
    pinned = {
        pins.canonical(line.split("==")[0])
        for line in (ROOT / "constraints.txt").read_text(encoding="utf-8").splitlines()
        if "==" in line and not line.startswith("#")
    }
    wanted = {pins.canonical(re.match(r"[A-Za-z0-9_.-]+", r).group(0)) for r in pins.requirements(tools)}
    assert wanted - pinned == set(), "not pinned in constraints.txt: run `make pins`"


def _avx512_run():
    spec = importlib.util.spec_from_file_location("avx512", ROOT / "packaging" / "avx512.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


GUEST = """avx512: flags flags\t\t: fpu sse2 avx2 avx512f avx512dq\r
avx512: start cpp\r
[  PASSED  ] 576 tests.\r
avx512: exit cpp 0\r
avx512: start variants\r
[       OK ] Built/KernelVariant.StatisticHasTheBitsOfThePlainLoops/avx512 (3 ms)\r
[       OK ] KernelVariant.TheChosenOneIsTheWidestThatRunsHere (0 ms)\r
avx512: exit variants 0\r
avx512: start recorded\r
243 passed in 301.2s\r
avx512: exit recorded 0\r
"""


@pytest.mark.parametrize(
    ("change", "complaint"),
    [
        ((" avx512f", ""), "does not report avx512f"),
        (
            (
                "[       OK ] Built/KernelVariant.StatisticHasTheBitsOfThePlainLoops/avx512 (3 ms)",
                "[  SKIPPED ] Built/KernelVariant.StatisticHasTheBitsOfThePlainLoops/avx512",
            ),
            "no AVX-512 variant test ran",
        ),
        (("[       OK ] KernelVariant.TheChosen", "[  FAILED  ] KernelVariant.TheChosen"), "choice of the widest"),
        (("avx512: exit recorded 0", ""), "recorded: did not end"),
        (("avx512: exit cpp 0", "avx512: exit cpp 1"), "cpp: exit status 1"),
    ],
)
def test_the_emulated_avx512_run_passes_only_when_the_avx512_kernels_ran_and_held(change, complaint):
    # The emulated processor or its kernel could leave AVX-512 off, and the
    # tests would then pass with the variant skipped: that must fail.
    verdict = _avx512_run().verdict
    assert verdict(GUEST)[0] == []
    failed, _ = verdict(GUEST.replace(*change))
    assert any(complaint in f for f in failed), failed
