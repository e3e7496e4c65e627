"""The accuracy tables of the user guide are what examples/accuracy.py
prints, and they say what the guide's advice rests on: Taubin's fit and
curvalo_fit's Hyper and geometric fits miss least on every arc at every
scale, the geometric fit runs away no more often than they do, the scaling recipe
(spread 1) misses nowhere that they do not, the spread of 1e3 it replaced
fails on every arc shorter than a half circle, and plain L-BFGS stays at the
centroid on small coordinates and runs away on large ones."""

import inspect
import math
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "examples"))
import accuracy  # noqa: E402

import curvalo_fit  # noqa: E402

GUIDE = (ROOT / "docs" / "guide.md").read_text(encoding="utf-8")
FITTING = (ROOT / "docs" / "fitting.md").read_text(encoding="utf-8")
# A few seconds of processor time, far more on a loaded machine. Under the
# sanitizers every Python float goes through the instrumented malloc, which
# makes this pure-Python table take many minutes; the calls it makes are the
# ones the other tests run there.
pytestmark = [
    pytest.mark.timeout(660),
    pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="under AddressSanitizer"),
]


# The fits that miss least, and the ones the fitting chapter quotes.
BEST = ("Taubin", "hyper", "geometric")


@pytest.fixture(scope="module")
def printed():
    completed = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "accuracy.py")],
        capture_output=True,
        text=True,
        timeout=600,
        stdin=subprocess.DEVNULL,
    )
    assert completed.returncode == 0, completed.stderr
    return completed.stdout


def section(printed, title):
    """The rows of the table printed under the line that starts with
    `title`: the lines after its header and rule, up to a blank line."""
    lines = printed.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(title)) + 3
    end = next((i for i in range(start, len(lines)) if not lines[i].strip()), len(lines))
    return lines[start:end]


def cells(line):
    return re.findall(r"<1e-12|\S+", line)


def misses(printed):
    """{(method, noise, span): (misses, far misses)}"""
    table = {}
    for line in section(printed, "Misses / far misses"):
        # the method's name may hold a space: it fills the first 10 columns
        name, (noise, *counts) = line[:10].strip(), cells(line[10:])
        noise = float(noise.rstrip("%")) / 100
        for span, count in zip(accuracy.SPANS, counts, strict=True):
            table[name, noise, span] = tuple(int(c) for c in count.split("/"))
    return table


def test_the_guide_and_the_fitting_chapter_show_what_the_script_prints():
    """The site runs the script at every build and shows its output (the
    chapter the rows of its methods); no page holds a copy of the table."""
    section = GUIDE[GUIDE.index("\n## Accuracy") : GUIDE.index("\n## Errors")]
    assert "```{script-output} examples/accuracy.py\n```" in section
    assert "```{script-output} examples/accuracy.py\n:section: Misses / far misses\n:rows: " in FITTING
    shown = re.search(r":rows: (.*)\n", FITTING).group(1).split()
    assert set(shown) == set(BEST)
    assert "Median centre error / radius" not in GUIDE + FITTING


def test_the_guide_shows_the_recipe_the_script_measures():
    assert inspect.getsource(accuracy.fit_lsq_scaled) in GUIDE


def test_the_median_table_has_every_case(printed):
    rows = [cells(line) for line in section(printed, "Median centre error")]
    rows = [row for row in rows if row[0].endswith("°")]  # not the legend below
    assert len(rows) == len(accuracy.SPANS) * len(accuracy.SCALES) * len(accuracy.NOISES)
    assert all(len(row) == 3 + len(accuracy.METHODS) for row in rows)


def test_taubin_hyper_and_the_geometric_fit_miss_least_everywhere(printed):
    table = misses(printed)
    assert len(table) == len(accuracy.METHODS) * len(accuracy.NOISES) * len(accuracy.SPANS)
    for noise in accuracy.NOISES:
        for span in accuracy.SPANS:
            best = [table[name, noise, span][0] for name in BEST]
            others = [table[name, noise, span][0] for name in accuracy.METHODS if name not in BEST]
            assert max(best) <= min(others) + 2, (noise, span)
            assert max(best) - min(best) <= max(2, min(best) // 10), (noise, span)
            # Where the points fix the centre, none misses at any scale.
            if span >= 180 or (span >= 60 and noise <= 0.01) or noise == 0.0:
                assert max(best) == 0, (noise, span)


def test_the_geometric_fit_runs_away_no_more_than_the_algebraic_fits(printed):
    table = misses(printed)
    for noise in accuracy.NOISES:
        for span in accuracy.SPANS:
            far = table["geometric", noise, span][1]
            assert far <= min(table["Taubin", noise, span][1], table["hyper", noise, span][1]), (noise, span)


def test_the_scaling_recipe_misses_only_where_taubin_does(printed):
    table = misses(printed)
    for noise in accuracy.NOISES:
        for span in accuracy.SPANS:
            recipe, far = table["L-BFGS 1", noise, span]
            if table["Taubin", noise, span][0] == 0:
                assert recipe == 0, (noise, span)
            # It never runs away but on the shortest, noisiest arcs.
            assert far == 0 or (span == 30 and noise == 0.05), (noise, span)


def test_the_spread_of_1e3_fails_on_arcs_shorter_than_a_half_circle(printed):
    table = misses(printed)
    for span in (60, 90):
        assert table["L-BFGS 1e3", 0.0, span] == (100, 100)
    for span in (180, 270, 360):
        assert all(table["L-BFGS 1e3", noise, span] == (0, 0) for noise in accuracy.NOISES)


def test_plain_lbfgs_stays_at_the_centroid_or_runs_away(printed):
    rows = [cells(line) for line in section(printed, "fit_lsq (L-BFGS) as given")]
    assert len(rows) == len(accuracy.SPANS)
    for span, *counts in rows:
        span = span.rstrip("°")
        cell = {scale: tuple(int(c) for c in text.split("/")) for scale, text in zip(accuracy.SCALES, counts)}
        everything = accuracy.CLOUDS * len(accuracy.NOISES)
        assert cell[1e-6] == (everything, 0), span
        assert cell[1.0][1] == 0, span
        if int(span) <= 90:
            assert cell[1e3][1] >= accuracy.CLOUDS * 2, span
        elif int(span) < 360:
            assert cell[1e6] == (everything, 0), span


def test_the_spread_window_of_the_recipe(printed):
    """Spreads of 0.3 to 3 give the same misses; 0.01 and 10 miss far more."""
    rows = [cells(line) for line in section(printed, "fit_lsq_scaled by the spread")]
    assert len(rows) == len(accuracy.SPANS) * len(accuracy.NOISES)
    column = {s: k for k, s in enumerate(accuracy.SPREADS, 2)}
    for row in rows:
        window = {row[column[s]] for s in (0.3, 1.0, 3.0)}
        assert len(window) == 1, row
        assert int(row[column[10.0]]) >= int(row[column[1.0]]), row
    for spread in (0.01, 10.0):
        assert sum(int(row[column[spread]]) - int(row[column[1.0]]) for row in rows) >= 100, spread


def cost(xs, ys, cx, cy, radius):
    """The sum of squared orthogonal distances to the circle."""
    return math.fsum((math.hypot(x - cx, y - cy) - radius) ** 2 for x, y in zip(xs, ys))


def test_where_the_geometric_fit_lands_far_the_least_squares_circle_is_there():
    """On 30° arcs with 5 % noise a few fits end beyond 10 radii: the points
    lie closer to that circle than to the true one, so it is the least-squares
    answer, not a runaway."""
    fit = accuracy.METHODS["geometric"]
    far = 0
    for span, scale, noise, seed in accuracy.cases():
        if (span, noise) != (30, 0.05):
            continue
        for xs, ys, cx, cy, r in accuracy.arcs(span, scale, noise, seed):
            fx, fy = fit(xs, ys)
            if math.hypot(fx - cx, fy - cy) <= accuracy.FAR * r:
                continue
            far += 1
            fitted = curvalo_fit.fit_circle(xs, ys)
            assert cost(xs, ys, *fitted.center, fitted.radius) < cost(xs, ys, cx, cy, r)
    assert far > 0  # the case this test is about still occurs
