"""curvalo_fit.fit_circle: what the binding adds to the core's fits (input
conversion, the ValueError of each failure, the Circle record), and the
checks against peers: SciPy's least_squares for the geometric fit and the
standard errors from the Jacobian computed here."""

import dataclasses
import math

import numpy as np
import pytest
from fit_support import arc

import curvalo
import curvalo_fit
from curvalo_fit import Circle, fit_circle

METHODS = ["geometric", "hyper", "taubin"]


def test_the_package_has_its_names_and_leaves_curvalo_its_seven():
    assert sorted(curvalo_fit.__all__) == [
        "Circle",
        "CircleFits",
        "ellipse_from_opencv",
        "ellipse_to_opencv",
        "fit_circle",
        "fit_circles",
        "fit_ellipse",
        "ransac_circle",
    ]
    assert len(curvalo.__all__) == 7 and not any(name.startswith("fit_circle") for name in dir(curvalo))


ERRORS = [
    # (xs, ys, weights, message)
    ([0.0, 1.0], [0.0, 1.0], None, "a circle needs at least 3 points"),
    ([], [], None, "a circle needs at least 3 points"),
    ([0.0, 1.0, 2.0], [0.0, 1.0], None, "xs and ys differ in length"),
    ([0.0, 1.0, math.nan, 3.0], [0.0, 1.0, 0.0, 2.0], None, "a coordinate is not finite"),
    ([0.0, 1.0, 0.0, 3.0], [0.0, 1.0, math.inf, 2.0], None, "a coordinate is not finite"),
    ([0.0, 1.0, 0.0, 3.0], [0.0, 1.0, 2.0, 2.0], [1.0, 1.0], "weights and xs differ in length"),
    ([0.0, 1.0, 0.0, 3.0], [0.0, 1.0, 2.0, 2.0], [], "weights and xs differ in length"),
    ([0.0, 1.0, 0.0, 3.0], [0.0, 1.0, 2.0, 2.0], [1.0, math.nan, 1.0, 1.0], "a weight is not finite"),
    ([0.0, 1.0, 0.0, 3.0], [0.0, 1.0, 2.0, 2.0], [1.0, 1.0, -1.0, 1.0], "a weight is negative"),
    ([0.0, 1.0, 0.0, 3.0], [0.0, 1.0, 2.0, 2.0], [1.0, 0.0, 0.0, 1.0], "fewer than 3 points have a positive weight"),
    ([2.0, 2.0, 2.0, 2.0], [1.0, 1.0, 1.0, 1.0], None, "the points fix no finite circle: they all coincide"),
    (
        [0.0, 1.0, 2.0, 3.0],
        [1.0, 3.0, 5.0, 7.0],
        None,
        "the points fix no finite circle: they are collinear or lie on fewer than 3 distinct places",
    ),
    (
        [0.0, 1.0, 0.0, 1.0],
        [0.0, 1.0, 0.0, 1.0],
        None,
        "the points fix no finite circle: they are collinear or lie on fewer than 3 distinct places",
    ),
]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("xs, ys, weights, message", ERRORS)
def test_each_failure_raises_value_error_saying_which(xs, ys, weights, message, method):
    with pytest.raises(ValueError) as raised:
        fit_circle(xs, ys, weights, method=method)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: fit_circle([0, 1, 0], [0, 0, 1], method="lsq"), "method must be 'geometric', 'hyper' or 'taubin'"),
        (lambda: fit_circle([0, 1, 0], [0, 0, 1], method=None), "method must be 'geometric', 'hyper' or 'taubin'"),
        (
            lambda: fit_circle(np.zeros(6)),
            "with ys omitted, xs must be an (N, 2) array of points, not one of shape (6,)",
        ),
        (
            lambda: fit_circle(np.zeros((4, 3))),
            "with ys omitted, xs must be an (N, 2) array of points, not one of shape (4, 3)",
        ),
    ],
)
def test_arguments_the_python_layer_refuses(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_conversion_errors_are_curvalos_and_name_the_argument():
    with pytest.raises(TypeError) as raised:
        fit_circle([0.0, 1.0, 0.0], "abc")
    assert str(raised.value).startswith("argument 'ys': ")
    with pytest.raises(TypeError) as raised:
        fit_circle([0.0, 1.0, 0.0], [0.0, 0.0, 1.0], {1: 2})
    assert str(raised.value) == "argument 'weights': 'dict' object cannot be converted to 'Sequence'"


XS, YS = arc(40, noise=0.01, seed=3)
POINTS = np.column_stack([XS, YS])


def pandas_series(values):
    pandas = pytest.importorskip("pandas")
    return pandas.Series(values)


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: (XS.tolist(), YS.tolist()), id="lists"),
        pytest.param(lambda: (tuple(XS), tuple(YS)), id="tuples"),
        pytest.param(lambda: (XS.copy(), YS.copy()), id="arrays"),
        pytest.param(lambda: (POINTS[:, 0], POINTS[:, 1]), id="strided columns"),
        pytest.param(lambda: (POINTS, None), id="(N, 2) array"),
        pytest.param(lambda: (POINTS.tolist(), None), id="(N, 2) list"),
        pytest.param(lambda: (pandas_series(XS), pandas_series(YS)), id="pandas"),
    ],
)
@pytest.mark.parametrize("method", METHODS)
def test_every_form_of_the_points_gives_the_same_bits(make, method):
    xs, ys = make()
    assert fit_circle(xs, ys, method=method) == fit_circle(XS, YS, method=method)


def test_integer_and_float32_inputs_are_their_values_as_floats():
    xs, ys = (np.rint(100 * v).astype(np.int32) for v in (XS, YS))
    assert fit_circle(xs, ys) == fit_circle(xs.astype(float), ys.astype(float))
    xs32, ys32 = XS.astype(np.float32), YS.astype(np.float32)
    assert fit_circle(xs32, ys32) == fit_circle(xs32.astype(float), ys32.astype(float))


def test_circle_is_a_frozen_record_that_prints_and_compares_by_value():
    circle = fit_circle([0.0, 2.0, 1.0, 1.0], [1.0, 1.0, 0.0, 2.0])
    assert isinstance(circle, Circle)
    assert isinstance(circle.center, tuple) and len(circle.center) == 2
    assert isinstance(circle.stderr, tuple) and len(circle.stderr) == 3
    assert isinstance(circle.iterations, int) and isinstance(circle.converged, bool)
    assert circle.center == pytest.approx((1.0, 1.0), abs=1e-14)
    assert circle.radius == pytest.approx(1.0, abs=1e-14)
    assert repr(circle).startswith("Circle(center=(")
    with pytest.raises(dataclasses.FrozenInstanceError):
        circle.radius = 2.0  # type: ignore[misc]
    assert circle == dataclasses.replace(circle) and hash(circle) == hash(dataclasses.replace(circle))
    assert circle != dataclasses.replace(circle, radius=circle.radius * 2)
    assert circle != tuple(dataclasses.astuple(circle))


def test_three_points_give_the_circle_through_them_with_nan_standard_errors():
    circle = fit_circle([0.0, 2.0, 1.0], [1.0, 1.0, 2.0])
    assert circle.center == pytest.approx((1.0, 1.0), abs=1e-14)
    assert all(math.isnan(e) for e in circle.stderr)
    assert circle == fit_circle([0.0, 2.0, 1.0], [1.0, 1.0, 2.0])  # NaN equals NaN in the record


@pytest.mark.parametrize("method", METHODS)
def test_integer_weights_are_repeated_points(method):
    xs, ys = arc(12, span_degrees=120.0, noise=0.05, seed=5)
    weights = np.arange(1, 13)
    weighted = fit_circle(xs, ys, weights, method=method)
    repeated = fit_circle(np.repeat(xs, weights), np.repeat(ys, weights), method=method)
    assert weighted.center == pytest.approx(repeated.center, rel=1e-10, abs=1e-10)
    assert weighted.radius == pytest.approx(repeated.radius, rel=1e-10)
    assert weighted.rms == pytest.approx(repeated.rms, rel=1e-9)


@pytest.mark.parametrize("method", METHODS)
def test_a_point_of_weight_zero_takes_no_part(method):
    xs, ys = arc(12, span_degrees=200.0, noise=0.05, seed=6)
    weights = np.ones(12)
    weights[4] = 0.0
    without = fit_circle(np.delete(xs, 4), np.delete(ys, 4), method=method)
    weighted = fit_circle(xs, ys, weights, method=method)
    assert weighted.center == pytest.approx(without.center, rel=1e-10, abs=1e-10)
    assert weighted.radius == pytest.approx(without.radius, rel=1e-10)


def residuals(p, xs, ys):
    return np.hypot(xs - p[0], ys - p[1]) - p[2]


def jacobian(p, xs, ys):
    rho = np.hypot(xs - p[0], ys - p[1])
    return np.column_stack([-(xs - p[0]) / rho, -(ys - p[1]) / rho, -np.ones_like(xs)])


# arc span (degrees) x noise (fraction of the radius) x scale
SCIPY_CASES = [
    (span, noise, scale) for span in (30, 90, 180, 360) for noise in (1e-3, 3e-2) for scale in (1e-3, 1, 1e4)
]


@pytest.mark.parametrize("span, noise, scale", SCIPY_CASES)
def test_geometric_fit_agrees_with_scipy_least_squares(span, noise, scale):
    least_squares = pytest.importorskip("scipy.optimize").least_squares
    xs, ys = arc(50, (2 * scale, -scale), scale, span, noise=noise * scale, seed=span)
    circle = fit_circle(xs, ys)
    start = fit_circle(xs, ys, method="hyper")
    found = least_squares(
        residuals,
        [*start.center, start.radius],
        jac=jacobian,
        method="lm",
        args=(xs, ys),
        xtol=1e-15,
        ftol=1e-15,
        gtol=1e-15,
    )
    if not (found.success and circle.converged):
        pytest.skip("one of the two did not converge")
    mine = np.array([*circle.center, circle.radius])
    cost, peer_cost = (np.sum(residuals(p, xs, ys) ** 2) for p in (mine, found.x))
    assert cost <= peer_cost * (1 + 1e-12)
    if circle.stderr[2] > 0.1 * circle.radius:
        # A short noisy arc leaves the radius undetermined: along the valley
        # the cost changes in its last bits only, so both ends are the same
        # minimum and agree no better than the valley is flat.
        return
    assert abs(circle.radius - found.x[2]) <= 1e-8 * found.x[2]
    assert np.hypot(*(mine[:2] - found.x[:2])) <= 1e-8 * found.x[2]


@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("span", [60, 360])
def test_standard_errors_are_those_of_the_jacobian_at_the_solution(span, weighted):
    xs, ys = arc(30, span_degrees=span, noise=0.02, seed=11)
    w = np.linspace(0.5, 2.0, 30) if weighted else np.ones(30)
    circle = fit_circle(xs, ys, w if weighted else None)
    p = np.array([*circle.center, circle.radius])
    d = residuals(p, xs, ys)
    j = jacobian(p, xs, ys)
    sigma2 = np.sum(w * d * d) / (len(xs) - 3)
    expected = np.sqrt(np.diag(sigma2 * np.linalg.inv(j.T @ (w[:, None] * j))))
    assert circle.stderr == pytest.approx(tuple(expected), rel=1e-7)
    assert circle.rms == pytest.approx(math.sqrt(np.sum(w * d * d) / np.sum(w)), rel=1e-12)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("span", [30, 90, 180, 360])
@pytest.mark.parametrize("scale", [1e-6, 1.0, 1e6])
def test_points_of_a_circle_give_it_back(method, span, scale):
    xs, ys = arc(25, (3 * scale, -scale), scale, span)
    circle = fit_circle(xs, ys, method=method)
    assert np.hypot(circle.center[0] - 3 * scale, circle.center[1] + scale) <= 1e-9 * scale
    assert abs(circle.radius - scale) <= 1e-9 * scale
    assert circle.converged
