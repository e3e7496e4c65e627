"""The installed stubs describe the module to type checkers: mypy and
pyright in strict mode accept a typed use of everything and flag exactly the
marked mistakes."""

import pathlib
import re
import subprocess
import sys

import pytest

SAMPLES = pathlib.Path(__file__).with_name("typing")
TYPED_USE = SAMPLES / "typed_use.py"
MISUSE = SAMPLES / "typed_misuse.py"

CHECKERS = {
    "mypy": [sys.executable, "-m", "mypy", "--strict", "--no-incremental"],
    # strict by the comment atop each sample (pyright has no --strict); the
    # interpreter that runs the tests is the one whose packages it reads
    "pyright": [sys.executable, "-m", "pyright", "--warnings", "--pythonpath", sys.executable],
}


def flagged_lines(text, sample):
    # mypy: "path:6: error: ..."; pyright: "path:6:1 - error: ..."
    return sorted({int(n) for n in re.findall(rf"{re.escape(sample.name)}:(\d+):(?:\d+ -)? error", text)})


# Past the default: the checker has a deadline of its own, which says more.
@pytest.mark.timeout(660)
@pytest.mark.parametrize("checker", sorted(CHECKERS))
def test_checker_accepts_typed_use_and_flags_each_mistake(checker, tmp_path):
    # run outside the source tree so that only the installed package is seen
    completed = subprocess.run(
        [*CHECKERS[checker], str(TYPED_USE), str(MISUSE)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
        stdin=subprocess.DEVNULL,
    )
    output = completed.stdout + completed.stderr
    marked = [n for n, line in enumerate(MISUSE.read_text().splitlines(), 1) if "# flagged" in line]
    assert flagged_lines(output, TYPED_USE) == [], output
    assert flagged_lines(output, MISUSE) == marked, output
    assert completed.returncode == 1, output
