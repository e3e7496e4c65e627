"""The accuracy table of the user guide is what examples/accuracy.py prints,
and it says what the guide's advice rests on: Taubin's fit is the most
accurate in every row, and fit_lsq through the scaling recipe comes close
to it at every scale, where plain L-BFGS does not."""

import inspect
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "examples"))
import accuracy  # noqa: E402

GUIDE = (ROOT / "docs" / "guide.md").read_text(encoding="utf-8")
# About 30 s of processor time, far more on a loaded machine. Under the
# sanitizers every Python float goes through the instrumented malloc, which
# makes this pure-Python table take over 20 minutes; the calls it makes are
# the ones the other tests run there.
pytestmark = [
    pytest.mark.timeout(1260),
    pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="under AddressSanitizer"),
]


@pytest.fixture(scope="module")
def printed():
    completed = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "accuracy.py")],
        capture_output=True,
        text=True,
        timeout=1200,
        stdin=subprocess.DEVNULL,
    )
    assert completed.returncode == 0, completed.stderr
    return completed.stdout


def rows(printed):
    """{(scale, n, noise): {method: median error}} of the first table."""
    table = {}
    for line in printed.splitlines()[3:]:
        cells = re.findall(r"< 1e-15|\S+", line)
        if len(cells) != 3 + len(accuracy.METHODS) or not cells[0][0].isdigit():
            break  # the legend below the table
        values = [0.0 if c == "< 1e-15" else float(c) for c in cells[3:]]
        table[tuple(cells[:3])] = dict(zip(accuracy.METHODS, values))
    return table


def test_the_guide_quotes_what_the_script_prints(printed):
    assert "```text\n" + printed + "```" in GUIDE


def test_the_guide_shows_the_recipe_the_script_measures():
    assert inspect.getsource(accuracy.fit_lsq_scaled) in GUIDE


def test_taubin_is_best_and_the_recipe_comes_close_at_every_scale(printed):
    table = rows(printed)
    assert len(table) == len(accuracy.SCALES) * len(accuracy.SIZES) * len(accuracy.NOISES)
    for row, errors in table.items():
        assert errors["Taubin"] == min(errors.values()), row
        assert errors["L-BFGS 1e3"] <= 2.5 * max(errors["Taubin"], 1e-6), row
    # Plain L-BFGS does not leave the centroid at the smallest and largest scales.
    assert table[("0.001", "100", "0%")]["L-BFGS"] > 0.1
    assert table[("100000", "100", "0%")]["L-BFGS"] > 0.1
