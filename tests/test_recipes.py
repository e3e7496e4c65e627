"""The recipe of examples/ for the bootstrap standard error of the centre,
run as a user runs it, its printed numbers checked against the truth of the
synthetic data it makes."""

import importlib
import pathlib
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


@pytest.fixture(scope="module")
def recipe():
    """Imports a recipe of examples/ by its module name."""
    sys.path.insert(0, str(EXAMPLES))
    try:
        yield importlib.import_module
    finally:
        sys.path.remove(str(EXAMPLES))


def table(text, header):
    """{label: numbers} for the lines after the one that starts with
    `header`: the numbers are the words at the end of a line that read as
    numbers, the label the words before them (the first two numbers when
    there are no such words)."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(header))
    rows = {}
    for line in lines[start + 1 :]:
        words = line.split()
        count = 0
        while count < len(words) and is_number(words[-1 - count]):
            count += 1
        numbers = [float(w.rstrip("°")) for w in words[len(words) - count :]]
        label = " ".join(words[: len(words) - count]) or " ".join(f"{v:g}" for v in numbers[:2])
        rows[label] = numbers if len(words) > count else numbers[2:]
    return rows


def is_number(word):
    try:
        float(word.rstrip("°"))
    except ValueError:
        return False
    return True


def test_bootstrap_standard_error_matches_the_spread_where_the_guide_trusts_it(recipe, capsys):
    cases = ["--case", "360", "50", "--case", "90", "20", "--case", "180", "10"]
    recipe("bootstrap_centre").main(["--arcs", "100", "--resamples", "100", *cases])
    rows = table(capsys.readouterr().out, " span")
    for case in ("360 50", "90 20"):
        spread, se, ratio, covered = rows[case]
        assert 0.85 < se / spread < 1.15
        assert 0.9 <= covered <= 0.99
    # Ten points: the resamples repeat points, and the standard error
    # overstates the spread.
    spread, se, ratio, covered = rows["180 10"]
    assert se / spread > 1.25 and covered >= 0.95
