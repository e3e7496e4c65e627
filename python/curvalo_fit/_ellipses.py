"""Ellipses for curvalo's overlap test: the fit to points, and OpenCV's
rotated boxes. curvalo.Ellipsoid's convention: semi-axes, major_axis >=
minor_axis, the angle of the major axis in radians in (-pi/2, pi/2]. OpenCV's
box: ((cx, cy), (width, height), angle in degrees), full axes, the width
along the angle."""

from __future__ import annotations

import math
from typing import Any

import curvalo

from . import _core


def _principal(angle: float) -> float:
    """The same axis direction, in (-pi/2, pi/2]."""
    folded = math.remainder(angle, math.pi)  # in [-pi/2, pi/2]
    return math.pi / 2 if folded == -math.pi / 2 else folded


def fit_ellipse(xs: Any, ys: Any) -> curvalo.Ellipsoid:
    """The ellipse through the points (xs[i], ys[i]) by the direct
    least-squares fit. Raises ValueError when the points fix no ellipse."""
    x, y, major, minor, angle = _core.fit_ellipse(xs, ys)
    return curvalo.Ellipsoid(x, y, major, minor, angle)


def ellipse_from_opencv(box: Any) -> curvalo.Ellipsoid:
    """curvalo's Ellipsoid for OpenCV's ((cx, cy), (width, height), angle_degrees),
    as cv2.fitEllipse and cv2.minAreaRect give it."""
    try:
        (cx, cy), (width, height), degrees = box
        cx, cy, width, height, degrees = (float(v) for v in (cx, cy, width, height, degrees))
    except (TypeError, ValueError):
        raise ValueError(f"box must be ((cx, cy), (width, height), angle_degrees), not {box!r}") from None
    if not all(math.isfinite(v) for v in (cx, cy, width, height, degrees)):
        raise ValueError(f"box values must be finite, not {box!r}")
    if not (width > 0 and height > 0):
        raise ValueError(f"box width and height must be positive, not {width!r} and {height!r}")
    angle = math.radians(degrees)
    if height > width:
        width, height, angle = height, width, angle + math.pi / 2
    return curvalo.Ellipsoid(cx, cy, width / 2, height / 2, _principal(angle))


def ellipse_to_opencv(ellipse: curvalo.Ellipsoid) -> tuple[tuple[float, float], tuple[float, float], float]:
    """OpenCV's ((cx, cy), (width, height), angle_degrees) for an Ellipsoid:
    the width is the full axis along the angle, the angle in [0, 180)."""
    degrees = math.degrees(ellipse.angle) % 180.0
    return (ellipse.x, ellipse.y), (2 * ellipse.major_axis, 2 * ellipse.minor_axis), degrees
