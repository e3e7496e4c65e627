"""curvalo_fit.fit_circles: one fit per label, each bit for bit fit_circle
on its cloud alone, for any number of workers; the clouds that have no fit
carry their error text."""

import numpy as np
import pytest
from fit_support import arc, bits

from curvalo_fit import CircleFits, fit_circle, fit_circles


def clouds(seed=0):
    """Clouds of 3 to 60 points, shuffled together, labels not contiguous,
    a few without a circle: 2 points, collinear points, a NaN."""
    rng = np.random.default_rng(seed)
    xs, ys, labels = [], [], []
    for k in range(120):
        n = int(rng.integers(3, 60))
        x, y = arc(n, rng.normal(0, 10, 2), rng.uniform(0.5, 5), rng.uniform(30, 360), noise=0.02, seed=k)
        xs.append(x)
        ys.append(y)
        labels.append(np.full(n, 7 * k - 300))
    xs += [np.array([0.0, 1.0]), np.arange(5.0), np.array([0.0, 1.0, np.nan])]
    ys += [np.array([0.0, 1.0]), 2 * np.arange(5.0), np.array([1.0, 0.0, 2.0])]
    labels += [np.full(2, 5000), np.full(5, 5001), np.full(3, -5000)]
    xs, ys, labels = np.concatenate(xs), np.concatenate(ys), np.concatenate(labels)
    order = rng.permutation(len(xs))
    return xs[order], ys[order], labels[order]


XS, YS, LABELS = clouds()
WEIGHTS = np.random.default_rng(1).uniform(0.1, 2.0, len(XS))


def per_cloud(label, method, weighted):
    mine = LABELS == label
    try:
        c = fit_circle(XS[mine], YS[mine], WEIGHTS[mine] if weighted else None, method=method)
    except ValueError as error:
        return [np.nan] * 7, False, str(error), 0
    return [*c.center, c.radius, c.rms, *c.stderr], c.converged, "", c.iterations


@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("method", ["geometric", "hyper", "taubin"])
def test_each_cloud_is_bit_for_bit_fit_circle_on_it_for_any_workers(method, weighted):
    expected = {label: per_cloud(label, method, weighted) for label in np.unique(LABELS)}
    for workers in (1, 2, 4):
        fits = fit_circles(XS, YS, LABELS, WEIGHTS if weighted else None, method=method, workers=workers)
        assert isinstance(fits, CircleFits) and len(fits) == len(expected)
        assert fits.labels.tolist() == sorted(expected)
        values = np.column_stack([fits.cx, fits.cy, fits.radius, fits.rms, fits.stderr])
        assert bits(values) == bits([expected[k][0] for k in fits.labels])
        assert fits.converged.tolist() == [expected[k][1] for k in fits.labels]
        assert fits.error.tolist() == [expected[k][2] for k in fits.labels]
        assert fits.iterations.tolist() == [expected[k][3] for k in fits.labels]


def test_failed_clouds_say_why():
    fits = fit_circles(XS, YS, LABELS)
    errors = dict(zip(fits.labels.tolist(), fits.error.tolist()))
    assert errors[5000] == "a circle needs at least 3 points"
    assert errors[5001].startswith("the points fix no finite circle")
    assert errors[-5000] == "a coordinate is not finite"
    assert sum(1 for e in errors.values() if e) == 3


def test_labels_keep_their_type_and_every_integer_type_is_accepted():
    xs, ys = arc(9)
    for dtype in (np.int8, np.uint16, np.int32, np.int64, np.uint64):
        fits = fit_circles(xs, ys, np.array([2, 1, 2, 1, 2, 1, 2, 1, 1], dtype=dtype))
        assert fits.labels.dtype == dtype and fits.labels.tolist() == [1, 2]
    huge = np.array([2**64 - 1, 2**63] * 4 + [2**63], dtype=np.uint64)
    fits = fit_circles(xs, ys, huge)
    assert fits.labels.tolist() == [2**63, 2**64 - 1]
    assert bits(fits.radius) == bits([fit_circle(xs[huge == k], ys[huge == k]).radius for k in fits.labels])


def test_every_core_gives_the_same_bits():
    one = fit_circles(XS, YS, LABELS)
    every = fit_circles(XS, YS, LABELS, workers=-1)
    assert bits(one.cx, one.cy, one.radius, one.rms) == bits(every.cx, every.cy, every.radius, every.rms)


def test_no_points_give_no_clouds():
    fits = fit_circles([], [], [])
    assert len(fits) == 0 and fits.cx.dtype == np.float64


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: fit_circles([0.0, 1.0], [0.0, 1.0], [1]), "labels and xs differ in length"),
        (lambda: fit_circles([0.0, 1.0], [0.0], [1, 1]), "xs and ys differ in length"),
        (lambda: fit_circles([0.0, 1.0], [0.0, 1.0], [1, 1], [1.0]), "weights and xs differ in length"),
        (lambda: fit_circles([0.0, 1.0], [0.0, 1.0], [1, 1], []), "weights and xs differ in length"),
        (lambda: fit_circles([0.0], [0.0], [1], workers=0), "workers must be a positive integer or -1"),
        (lambda: fit_circles([0.0], [0.0], [1], method="fast"), "method must be 'geometric', 'hyper' or 'taubin'"),
        (
            lambda: fit_circles([0.0, 1.0], [0.0, 1.0], [0.5, 1.0]),
            "labels must be a one-dimensional array of integers, not float64 of shape (2,)",
        ),
        (
            lambda: fit_circles([0.0, 1.0], [0.0, 1.0], [[1, 2]]),
            "labels must be a one-dimensional array of integers, not int64 of shape (1, 2)",
        ),
    ],
)
def test_whole_call_errors(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message
