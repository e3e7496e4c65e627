"""Ellipses for curvalo's overlap test: the fit to points, and OpenCV's
rotated boxes. curvalo.Ellipsoid's convention: semi-axes, major_axis >=
minor_axis, the angle of the major axis in radians in (-pi/2, pi/2]. OpenCV's
box: ((cx, cy), (width, height), angle in degrees), full axes, the width
along the angle."""

from __future__ import annotations

from typing import Any

import curvalo

from . import _core


def fit_ellipse(xs: Any, ys: Any) -> curvalo.Ellipsoid:
    """The ellipse through the points (xs[i], ys[i]) by the direct
    least-squares fit. Raises ValueError when the points fix no ellipse."""
    x, y, major, minor, angle = _core.fit_ellipse(xs, ys)
    return curvalo.Ellipsoid(x, y, major, minor, angle)


def ellipse_from_opencv(box: Any) -> curvalo.Ellipsoid:
    """curvalo's Ellipsoid for OpenCV's ((cx, cy), (width, height), angle_degrees),
    as cv2.fitEllipse and cv2.minAreaRect give it: the axes halved, the longer
    one the major axis, the angle in radians in (-pi/2, pi/2]."""
    try:
        (cx, cy), (width, height), degrees = box
    except (TypeError, ValueError):
        raise ValueError(f"box must be ((cx, cy), (width, height), angle_degrees), not {box!r}") from None
    return curvalo.Ellipsoid(*_core.ellipse_from_opencv(cx, cy, width, height, degrees))


def ellipse_to_opencv(ellipse: curvalo.Ellipsoid) -> tuple[tuple[float, float], tuple[float, float], float]:
    """OpenCV's ((cx, cy), (width, height), angle_degrees) for an Ellipsoid:
    full axes, the width along the major axis, the angle in (-90, 90]."""
    e = ellipse
    return _core.ellipse_to_opencv(e.x, e.y, e.major_axis, e.minor_axis, e.angle)
