"""curvalo_fit.fit_ellipse in curvalo.Ellipsoid's convention, at every
angle, and OpenCV's boxes to and from it."""

import math

import pytest
from fit_support import ellipse_points

import curvalo
from curvalo_fit import ellipse_from_opencv, ellipse_to_opencv, fit_ellipse

ANGLES = [k * math.pi / 12 for k in range(-5, 7)]  # -75 to 90 degrees


def same_direction(a, b):
    """Angles of one axis: equal modulo pi."""
    return abs(math.remainder(a - b, math.pi))


@pytest.mark.parametrize("angle", ANGLES)
@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
def test_points_of_an_ellipse_give_it_back_at_every_angle(angle, scale):
    xs, ys = ellipse_points(40, (3 * scale, -scale), 5 * scale, 2 * scale, angle)
    e = fit_ellipse(xs, ys)
    assert isinstance(e, curvalo.Ellipsoid)
    assert (e.x, e.y) == pytest.approx((3 * scale, -scale), abs=1e-9 * scale)
    assert (e.major_axis, e.minor_axis) == pytest.approx((5 * scale, 2 * scale), rel=1e-9)
    assert -math.pi / 2 < e.angle <= math.pi / 2
    assert same_direction(e.angle, angle) < 1e-9


@pytest.mark.parametrize(
    "xs, ys, message",
    [
        ([0.0, 1.0, 2.0, 3.0], [1.0, 0.0, 1.0, 2.0], "an ellipse needs at least 5 points"),
        ([0.0, 1.0, 2.0, 3.0, 4.0], [1.0, 0.0, 1.0, 2.0], "xs and ys differ in length"),
        ([0.0, 1.0, 2.0, 3.0, math.nan], [1.0, 0.0, 1.0, 2.0, 3.0], "a coordinate is not finite"),
        (list(range(8)), [3.0 * x for x in range(8)], "the points fix no ellipse"),
    ],
)
def test_points_that_fix_no_ellipse(xs, ys, message):
    with pytest.raises(ValueError) as raised:
        fit_ellipse(xs, ys)
    assert str(raised.value) == message


BOXES = [
    ((10.0, 20.0), (30.0, 10.0), 0.0),
    ((10.0, 20.0), (30.0, 10.0), 30.0),
    ((-1.5, 2.0), (30.0, 10.0), 135.0),
    ((0.0, 0.0), (10.0, 30.0), 45.0),
    ((0.0, 0.0), (8.0, 3.0), 179.5),
    ((5.0, 5.0), (3.0, 8.0), -20.0),
]


def box_outline(box, n=16):
    """Points of the box's ellipse: the width along the angle."""
    (cx, cy), (width, height), degrees = box
    return ellipse_points(n, (cx, cy), width / 2, height / 2, math.radians(degrees))


@pytest.mark.parametrize("box", BOXES)
def test_opencv_boxes_round_trip(box):
    e = ellipse_from_opencv(box)
    assert e.major_axis >= e.minor_axis and -math.pi / 2 < e.angle <= math.pi / 2
    # the same ellipse: its fit to the box's outline
    fitted = fit_ellipse(*box_outline(box))
    assert (e.x, e.y, e.major_axis, e.minor_axis) == pytest.approx(
        (fitted.x, fitted.y, fitted.major_axis, fitted.minor_axis), rel=1e-9, abs=1e-9
    )
    assert same_direction(e.angle, fitted.angle) < 1e-9
    (cx, cy), (width, height), degrees = ellipse_to_opencv(e)
    again = ellipse_from_opencv(((cx, cy), (width, height), degrees))
    assert (again.x, again.y, again.major_axis, again.minor_axis, again.angle) == pytest.approx(
        (e.x, e.y, e.major_axis, e.minor_axis, e.angle), rel=1e-12, abs=1e-12
    )
    assert width >= height and same_direction(math.radians(degrees), e.angle) < 1e-12


def test_the_width_lies_along_the_angle():
    e = ellipse_from_opencv(((0.0, 0.0), (4.0, 2.0), 90.0))
    assert (e.major_axis, e.minor_axis, e.angle) == pytest.approx((2.0, 1.0, math.pi / 2))
    e = ellipse_from_opencv(((0.0, 0.0), (2.0, 4.0), 0.0))
    assert (e.major_axis, e.minor_axis, e.angle) == pytest.approx((2.0, 1.0, math.pi / 2))


def test_disjoint_boxes_are_disjoint_for_the_overlap_test():
    a = ellipse_from_opencv(((0.0, 0.0), (20.0, 4.0), 0.0))
    b = ellipse_from_opencv(((0.0, 5.0), (20.0, 4.0), 0.0))
    assert curvalo.check_ellipsoid_intersection(a, b) < 0
    c = ellipse_from_opencv(((0.0, 3.0), (20.0, 4.0), 90.0))
    assert curvalo.check_ellipsoid_intersection(a, c) > 0


@pytest.mark.parametrize(
    "box",
    [((0.0, 0.0), (0.0, 2.0), 0.0), ((0.0, 0.0), (2.0, -1.0), 0.0), ((math.nan, 0.0), (2.0, 1.0), 0.0)],
)
def test_boxes_that_are_no_ellipse(box):
    with pytest.raises(ValueError) as raised:
        ellipse_from_opencv(box)
    assert str(raised.value) == (
        "an ellipse's box needs a finite centre and angle and finite, positive width and height"
    )


def test_a_malformed_box():
    with pytest.raises(ValueError) as raised:
        ellipse_from_opencv((1.0, 2.0, 3.0))
    assert str(raised.value) == "box must be ((cx, cy), (width, height), angle_degrees), not (1.0, 2.0, 3.0)"
