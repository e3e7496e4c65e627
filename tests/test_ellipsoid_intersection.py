"""check_ellipsoid_intersection from Python: what the binding adds to the
core. The overlap parameter K of the Gilitschenski-Hanebeck test (I.
Gilitschenski and U. D. Hanebeck, "A robust computational test for overlap
of two arbitrary-dimensional ellipsoids in fault-detection of Kalman
filters", FUSION 2012, pp. 396-401) is a float, the same by every way of
giving the parameters; one object may be passed twice; the inversion
messages reach fd 2. The C++ tests (tests/cpp/intersection_test.cc) hold
the core's tables: exact and closed-form values, the search's tolerance and
iteration rules, and every message with its count."""

import math

import pytest

from curvalo import Ellipsoid, EllipsoidIntersectionParameters, check_ellipsoid_intersection

MESSAGE_B = "Error inverting matrix B: LAPACK error: computational failure (INFO = 1)"


def parameters(tolerance=None, max_iters=None):
    p = EllipsoidIntersectionParameters()
    if tolerance is not None:
        p.tolerance = tolerance
    if max_iters is not None:
        p.max_iters = max_iters
    return p


CALL_FORMS = {
    "omitted": lambda a, b: check_ellipsoid_intersection(a, b),
    "none": lambda a, b: check_ellipsoid_intersection(a, b, None),
    "defaults": lambda a, b: check_ellipsoid_intersection(a, b, parameters()),
    "keywords": lambda a, b: check_ellipsoid_intersection(ellipse_b=b, ellipse_a=a, parameters=parameters(0.0001)),
}


# The C++ tests hold the table of exact values, in both argument orders; here
# one of them, K(s) = 1 - d^2 s (1 - s) / 4 with d = 3, smallest (7/16) at
# s = 0.5 where the search starts, reached by every way of giving the
# parameters from Python.
@pytest.mark.parametrize("form", CALL_FORMS)
def test_exact_value_by_every_call_form(form):
    k = CALL_FORMS[form](Ellipsoid(0, 0, 2, 1, 0), Ellipsoid(3, 0, 2, 1, 0))
    assert type(k) is float
    assert k == 7 / 16


def test_same_object_twice_gives_one():
    e = Ellipsoid(3, 1, 2, 0.5, 1.0)
    assert check_ellipsoid_intersection(e, e) == 1.0


# An ellipse with an infinite first semi-axis has the singular matrix
# diag(0, 1), so every evaluation reports it and costs +inf; constant costs
# never converge, so the search makes 2 + 100 evaluations. B's message has no
# line feed: the messages of consecutive evaluations run together.
def test_inversion_messages_reach_fd2(capfd):
    capfd.readouterr()
    k = check_ellipsoid_intersection(Ellipsoid(4, 0, 2, 1, 0), Ellipsoid(0, 0, math.inf, 1, 0))
    assert k == math.inf
    assert capfd.readouterr().err == MESSAGE_B * 102


# The long ellipse is nearly the strip of half-width 2 along its long axis
# through the origin. Ellipsoid(4, 0, 2, 1, 0) reaches into that strip at
# every angle here, so the two overlap (K > 0), except that a long second
# semi-axis at angle 0 makes the strip -2 <= x <= 2, which the other touches
# at (2, 0) (K = 0). Without rotation the matrices are exact and so is the
# verdict at every finite length. Rotated, rounding makes a very long
# semi-axis's matrix barely invertible: the verdict holds up to 1e8, and
# beyond it rounding decides K, sign included (README, Limits); an evaluation
# whose sum matrix is then singular counts as +inf and the search goes on, so
# the call still gives a number, +inf only when every evaluation was singular.
# An infinite semi-axis makes the matrix singular at every angle: +inf.
@pytest.mark.parametrize("axis", [1e8, 2.0**30, 1e10, 1e15, 1e150, math.inf])
@pytest.mark.parametrize("angle", [0.0, 0.3, 0.7, 1.0, 2.5])
@pytest.mark.parametrize("long_one", ["major_axis", "minor_axis"])
@pytest.mark.parametrize("long_first", [True, False], ids=["long_first", "long_second"])
def test_very_long_semi_axes_give_a_value(axis, angle, long_one, long_first):
    long = Ellipsoid(0.0, 0.0, 2.0, 2.0, angle)
    setattr(long, long_one, axis)
    other = Ellipsoid(4.0, 0.0, 2.0, 1.0, 0.0)
    k = check_ellipsoid_intersection(*((long, other) if long_first else (other, long)))
    if math.isinf(axis):
        assert k == math.inf
    elif angle == 0.0 or axis <= 1e8:
        touching = angle == 0.0 and long_one == "minor_axis"
        assert k == 0.0 if touching else k > 0.0
    else:
        assert not math.isnan(k)


def test_infinite_semi_axis_at_an_angle_is_reported(capfd):
    # Rounding in the rotation once left this matrix barely invertible, and K
    # was noise (-0.187, "disjoint", for two ellipses that overlap).
    k = check_ellipsoid_intersection(Ellipsoid(0, 0, 2, 1, 0), Ellipsoid(4, 0, 2, math.inf, 0.7))
    assert k == math.inf
    assert capfd.readouterr().err == MESSAGE_B.replace("INFO = 1", "INFO = 2") * 102
