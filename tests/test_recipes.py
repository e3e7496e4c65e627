"""The recipes of examples/ (the radius, RANSAC, the bootstrap standard
error) run as a user runs them, their printed numbers checked against the
truth of the synthetic data they make."""

import importlib
import math
import pathlib
import sys

import numpy as np
import pytest

import curvalo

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


def test_radius_recipe_gives_the_true_radius_and_the_noise_beside_a_good_centre(recipe, capsys):
    circle_radius = recipe("circle_radius")
    circle_radius.main()
    rows = table(capsys.readouterr().out, "fit")
    noise = circle_radius.NOISE
    for name in ("L-BFGS", "Taubin"):
        cx, cy, radius, rms = rows[name]
        # 200 points of noise 0.01 fix the centre and the radius to about 1e-3
        assert math.hypot(cx - 3.0, cy + 1.0) < 5e-3
        assert abs(radius - 2.0) < 5e-3
        assert 0.85 * noise < rms < 1.15 * noise
    # The centroid of a 3/4 arc is far from the centre: the RMS residual shows it.
    assert rows["centroid"][3] > 20 * noise


def test_radius_and_rms_are_exact_on_a_circle(recipe):
    radius_and_rms = recipe("circle_radius").radius_and_rms
    t = np.linspace(0.0, 2.0, 7)
    radius, rms = radius_and_rms(list(5.0 + 3.0 * np.cos(t)), 1.0 + 3.0 * np.sin(t), [5.0, 1.0])
    assert radius == pytest.approx(3.0, rel=1e-15) and rms < 1e-14


def test_ransac_recipe_keeps_the_arc_and_finds_its_centre(recipe, capsys):
    ransac_fit = recipe("ransac_fit")
    ransac_fit.main()
    out = capsys.readouterr().out
    xs, ys, arc = ransac_fit.arc_with_outliers()
    near_truth = ransac_fit.within(xs, ys, ransac_fit.CENTRE, ransac_fit.RADIUS, 0.05)
    assert f"{np.count_nonzero(near_truth)} points lie within 0.05 of the true circle" in out
    rows = table(out, "fit")
    inliers, on_arc, outliers, off_truth, error = rows["RANSAC, 1000 trials"]
    assert on_arc == np.count_nonzero(arc) == 700
    assert outliers == np.count_nonzero(near_truth & ~arc)
    assert off_truth <= 2 and inliers == on_arc + outliers
    assert error < 2e-3
    # The outliers pull a fit of all the points far off.
    assert rows["taubin_svd, all points"][4] > 0.05


def test_ransac_is_seedable(recipe):
    ransac_fit = recipe("ransac_fit")
    xs, ys, _ = ransac_fit.arc_with_outliers(points=300, seed=3)
    first, again = (ransac_fit.ransac_circle(xs, ys, 0.05, trials=50, seed=7) for _ in range(2))
    assert first.centre == again.centre and first.consensus == again.consensus
    assert np.array_equal(first.inliers, again.inliers)


def test_ransac_samples_three_distinct_points(recipe):
    ransac_fit = recipe("ransac_fit")
    triples = ransac_fit.draw_triples(np.random.default_rng(0), 3, 600)
    assert (np.sort(triples, axis=1) == [0, 1, 2]).all()
    # Every ordered triple of three points (six of them) is drawn.
    assert len({tuple(t) for t in triples}) == 6


@pytest.mark.parametrize(
    ("xs", "ys", "message"),
    [
        ([0.0, 1.0], [0.0, 1.0], "ransac_circle needs xs and ys of one length, at least 3 points"),
        ([0.0, 1.0, 2.0], [0.0, 1.0], "ransac_circle needs xs and ys of one length, at least 3 points"),
        ([0.0, 1.0, 2.0, 3.0], [0.0, 1.0, 2.0, 3.0], "no three-point sample gave a circle"),
    ],
)
def test_ransac_refuses_clouds_without_a_circle(recipe, xs, ys, message):
    with pytest.raises(ValueError) as caught:
        recipe("ransac_fit").ransac_circle(xs, ys, 0.05, trials=20, seed=0)
    assert str(caught.value) == message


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


def arc(span_degrees, scale, noise, n, rng):
    """n points at random angles on an arc of the circle of centre
    (3, -1) * scale and radius 2 * scale, Gaussian noise of noise * radius."""
    t = rng.uniform(0.0, math.radians(span_degrees), n) + rng.uniform(0.0, 2.0 * math.pi)
    r = 2.0 * scale
    xs = 3.0 * scale + r * np.cos(t) + rng.normal(0.0, noise * r, n)
    ys = -1.0 * scale + r * np.sin(t) + rng.normal(0.0, noise * r, n)
    return xs, ys, (3.0 * scale, -1.0 * scale, r)


@pytest.mark.parametrize("scale", [1e-6, 1.0, 1e6])
@pytest.mark.parametrize("span", [60, 90, 270, 360])
def test_geometric_fit_finds_the_circle_within_its_standard_errors(recipe, span, scale):
    geometric_circle = recipe("geometric_fit").geometric_circle
    rng = np.random.default_rng(span)
    for _ in range(10):
        xs, ys, (cx, cy, r) = arc(span, scale, 0.01, 100, rng)
        fit = geometric_circle(xs, ys)
        assert fit.converged
        # Within four standard errors of the truth, and those errors are
        # those of 100 points of noise 1 % of the radius: near 1e-3 r on
        # the full circle, below 0.03 r on 60 degrees.
        for got, true, se in zip(fit.centre, (cx, cy), fit.standard_errors):
            assert abs(got - true) < 4 * se
            assert 5e-4 * r < se < 0.05 * r
        assert abs(fit.radius - r) < 0.06 * r
        assert 0.85 * 0.01 * r < fit.rms < 1.15 * 0.01 * r


@pytest.mark.parametrize("span", [30, 90, 360])
def test_geometric_fit_is_exact_on_points_of_a_circle(recipe, span):
    rng = np.random.default_rng(1)
    xs, ys, (cx, cy, r) = arc(span, 1e3, 0.0, 50, rng)
    fit = recipe("geometric_fit").geometric_circle(xs, ys)
    assert fit.converged
    assert math.hypot(fit.centre[0] - cx, fit.centre[1] - cy) < 1e-10 * r
    assert fit.radius == pytest.approx(r, rel=1e-10) and fit.rms < 1e-10 * r


def test_geometric_standard_errors_match_the_spread_of_the_centres(recipe):
    """Over 300 noisy 90-degree arcs, the RMS error of each coordinate of the
    centre is the median standard error, within 15 %."""
    geometric_circle = recipe("geometric_fit").geometric_circle
    rng = np.random.default_rng(7)
    errors, ses = [], []
    for _ in range(300):
        xs, ys, (cx, cy, r) = arc(90, 1.0, 0.02, 50, rng)
        fit = geometric_circle(xs, ys)
        errors.append((fit.centre[0] - cx, fit.centre[1] - cy))
        ses.append(fit.standard_errors)
    spread = np.sqrt(np.mean(np.square(errors), axis=0))
    ratio = np.median(ses, axis=0) / spread
    assert ((0.85 < ratio) & (ratio < 1.15)).all(), ratio


def test_geometric_fit_is_a_minimum_of_the_orthogonal_distances(recipe):
    """On short noisy arcs the circle it returns has a lower sum of (d_i - r)^2
    than Taubin's circle, and than any circle a small step away from it."""
    geometric_circle = recipe("geometric_fit").geometric_circle

    def cost(xs, ys, cx, cy, r):
        return np.sum((np.hypot(xs - cx, ys - cy) - r) ** 2)

    rng = np.random.default_rng(11)
    for _ in range(20):
        xs, ys, (_, _, r) = arc(60, 1.0, 0.02, 100, rng)
        fit = geometric_circle(xs, ys)
        best = cost(xs, ys, *fit.centre, fit.radius)
        tx, ty = curvalo.taubin_svd(xs, ys)
        assert best <= cost(xs, ys, tx, ty, np.hypot(xs - tx, ys - ty).mean())
        for step in np.vstack((np.eye(3), -np.eye(3))) * 1e-4 * r:
            assert best < cost(xs, ys, *(np.array([*fit.centre, fit.radius]) + step))


@pytest.mark.parametrize(
    ("xs", "ys"),
    [
        ([0.0, 1.0, 2.0, 3.0, 4.0], [1.0, 1.0, 1.0, 1.0, 1.0]),  # a line: the best circle is infinite
        ([2.0, 2.0, 2.0], [5.0, 5.0, 5.0]),  # one point
    ],
)
def test_geometric_fit_says_when_the_points_fix_no_circle(recipe, xs, ys):
    fit = recipe("geometric_fit").geometric_circle(xs, ys, max_iters=30)
    assert not fit.converged
    assert fit.iterations <= 30


def test_geometric_fit_of_three_points_has_no_standard_errors(recipe):
    fit = recipe("geometric_fit").geometric_circle([0.0, 1.0, 2.0], [1.0, 0.0, 1.0])
    assert fit.converged and fit.rms < 1e-15
    assert fit.centre == pytest.approx((1.0, 1.0), abs=1e-14)
    assert all(math.isnan(se) for se in fit.standard_errors)


def test_geometric_recipe_prints_its_example(recipe, capsys):
    recipe("geometric_fit").main()
    out = capsys.readouterr().out
    assert "converged True" in out
