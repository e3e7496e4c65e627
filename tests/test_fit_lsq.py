"""fit_lsq from Python: what the binding adds to the core. A result is a new
list of two floats; a parameter object is read, never written, and its
values pass through conversions of their own; an internal failure keeps its
text; a warning reaches fd 2 directly, past sys.stderr. The C++ tests
(tests/cpp/fit_lsq_test.cc) hold the core's tables: recovered centres,
exact edge values, every refused setting and failure text, every warning,
and termination on non-finite input."""

import io
import math
import sys

import pytest

from curvalo import FitCircleParams, fit_lsq

LENGTH_WARNING = "The number of x and y points must be the same."
C1_FAILURE = (
    "an operation that was expected to succeed returned an error: LSQError(invalid parameter: "
    "line search parameter c1 must lie in (0, c2))"
)

DIAMOND = ([1.0, 0.0, -1.0, 0.0], [0.0, 1.0, 0.0, -1.0])
# 40 points over two radians of the circle of centre (3, -2), radius 5.
ARC = (
    [3.0 + 5.0 * math.cos(0.2 + 2.0 * k / 40) for k in range(40)],
    [-2.0 + 5.0 * math.sin(0.2 + 2.0 * k / 40) for k in range(40)],
)


def params(method="lbfgs", precision=None, n_vertices=None, max_iters=None):
    p = FitCircleParams()
    p.method = method
    if precision is not None:
        p.precision = precision
    if n_vertices is not None:
        p.n_vertices = n_vertices
    if max_iters is not None:
        p.max_iters = max_iters
    return p


def internal_failure(call):
    with pytest.raises(BaseException) as caught:
        call()
    assert type(caught.value).__name__ == "InternalFailure"
    return str(caught.value)


# One exact value without parameters, one with a parameter object that picks
# the other method.
@pytest.mark.parametrize(
    ("xs", "ys", "p", "expected"),
    [
        pytest.param(*DIAMOND, None, [0.0, 0.0], id="diamond_default"),
        pytest.param([1.0, 5.0], [2.0, -2.0], params("nelder_mead"), [3.0, 0.0], id="two_points_nelder_mead"),
    ],
)
def test_result_is_a_new_list_of_two_floats(xs, ys, p, expected):
    result = fit_lsq(xs, ys) if p is None else fit_lsq(xs, ys, p)
    assert type(result) is list and len(result) == 2
    assert all(type(v) is float for v in result)
    assert result == expected


def test_parameters_are_read_not_written():
    p = params("nelder_mead", precision=0.25, n_vertices=7, max_iters=50)
    fit_lsq(*ARC, p)
    assert (p.method, p.precision, p.n_vertices, p.max_iters) == ("nelder_mead", 0.25, 7, 50)


# The values that pass through a conversion of their own on the way to the
# core (a NUL inside a str, an int as precision, the smallest n_vertices), and
# one unknown method: each ends as the InternalFailure of the core's text.
# InternalFailure is no Exception, so an unexpected LSQError (the refused c1)
# is not raised as the ValueError an expected one would be.
@pytest.mark.parametrize(
    ("p", "text"),
    [
        pytest.param(params("LBFGS"), "not yet implemented", id="upper_case"),
        pytest.param(params("lbfgs\0"), "not yet implemented", id="embedded_nul"),
        pytest.param(params(precision=1), C1_FAILURE, id="c1_int_one"),
        pytest.param(
            params("nelder_mead", n_vertices=-128, max_iters=0),
            "index out of range: the length is 0 but the index is 0",
            id="n_vertices_-128",
        ),
    ],
)
def test_internal_failure_keeps_the_core_text(p, text):
    assert internal_failure(lambda: fit_lsq(*ARC, p)) == text


def test_warning_goes_to_fd2_past_sys_stderr(capfd, monkeypatch):
    replaced = io.StringIO()
    monkeypatch.setattr(sys, "stderr", replaced)
    assert len(fit_lsq([1.0, 2.0, 3.0], [1.0, 2.0])) == 2
    assert replaced.getvalue() == ""
    assert capfd.readouterr().err == LENGTH_WARNING
