"""curvalo_fit.ransac_circle: a circle among 40 % outliers, the same bits
for the same seed, and the ValueError of each bad setting."""

import math

import numpy as np
import pytest
from fit_support import arc, bits

from curvalo_fit import Circle, ransac_circle


def contaminated(n=1000, outlier_fraction=0.4, seed=0):
    rng = np.random.default_rng(seed)
    inliers = n - int(n * outlier_fraction)
    xs, ys = arc(inliers, (4.0, -1.0), 10.0, 360.0, noise=0.05, seed=seed)
    xs = np.concatenate([xs, rng.uniform(-20, 30, n - inliers)])
    ys = np.concatenate([ys, rng.uniform(-25, 25, n - inliers)])
    truth = np.arange(n) < inliers
    order = rng.permutation(n)
    return xs[order], ys[order], truth[order]


XS, YS, TRUTH = contaminated()


def test_finds_the_circle_among_forty_percent_outliers():
    circle, inliers = ransac_circle(XS, YS, 0.2, seed=1)
    assert isinstance(circle, Circle) and inliers.dtype == np.bool_ and inliers.shape == XS.shape
    assert math.dist(circle.center, (4.0, -1.0)) < 0.02
    assert abs(circle.radius - 10.0) < 0.02
    assert np.mean(inliers[TRUTH]) > 0.95  # within 4 sigma of the noise of the best sample's circle
    assert np.sum(inliers & ~TRUTH) < 0.02 * np.sum(~TRUTH)  # outliers that happen to lie near


def test_the_same_seed_gives_the_same_bits():
    first, first_inliers = ransac_circle(XS, YS, 0.2, seed=12345, max_trials=50)
    again, again_inliers = ransac_circle(XS.tolist(), YS.tolist(), 0.2, seed=12345, max_trials=50)
    assert bits(*first.center, first.radius, first.rms) == bits(*again.center, again.radius, again.rms)
    assert first == again and np.array_equal(first_inliers, again_inliers)


def test_without_a_seed_it_still_finds_the_circle():
    circle, _ = ransac_circle(XS, YS, 0.2)
    assert abs(circle.radius - 10.0) < 0.02


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"threshold": 0.0}, "threshold must be positive and finite"),
        ({"threshold": -1.0}, "threshold must be positive and finite"),
        ({"threshold": math.nan}, "threshold must be positive and finite"),
        ({"threshold": math.inf}, "threshold must be positive and finite"),
        ({"threshold": 0.2, "max_trials": 0}, "max_trials must be at least 1"),
        ({"threshold": 0.2, "stop_probability": 1.5}, "stop_probability must be between 0 and 1"),
        ({"threshold": 0.2, "stop_probability": -0.1}, "stop_probability must be between 0 and 1"),
        ({"threshold": 0.2, "seed": -1}, "seed must be None or an integer in [0, 2**64), not -1"),
        ({"threshold": 0.2, "seed": 2**64}, f"seed must be None or an integer in [0, 2**64), not {2**64}"),
    ],
)
def test_bad_settings(kwargs, message):
    with pytest.raises(ValueError) as raised:
        ransac_circle(XS, YS, **kwargs)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "xs, ys, message",
    [
        ([0.0, 1.0], [0.0, 1.0], "a circle needs at least 3 points"),
        ([0.0, 1.0, 2.0], [0.0, 1.0], "xs and ys differ in length"),
        ([0.0, 1.0, math.nan], [0.0, 1.0, 2.0], "a coordinate is not finite"),
        (list(range(10)), [2.0 * x for x in range(10)], "no circle has at least 3 points within threshold"),
    ],
)
def test_clouds_without_a_consensus(xs, ys, message):
    with pytest.raises(ValueError) as raised:
        ransac_circle(xs, ys, 0.1, seed=0)
    assert str(raised.value) == message
