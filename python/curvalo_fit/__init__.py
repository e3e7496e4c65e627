"""Circles and ellipses fitted to 2-D points: one circle, many labelled
circles at once, a robust circle among outliers, and an ellipse for
curvalo's overlap test.

Coordinates are accepted as curvalo accepts them (lists, NumPy arrays,
pandas, polars and xarray columns); a single (N, 2) array may stand for
``xs`` with ``ys`` omitted. Angles are in radians and ellipse axes are
semi-axes, as in scikit-image; OpenCV's boxes are converted by
:func:`ellipse_from_opencv` and :func:`ellipse_to_opencv`.
"""

from ._circles import Circle, CircleFits, fit_circle, fit_circles, ransac_circle
from ._ellipses import ellipse_from_opencv, ellipse_to_opencv, fit_ellipse

__all__ = [
    "Circle",
    "CircleFits",
    "ellipse_from_opencv",
    "ellipse_to_opencv",
    "fit_circle",
    "fit_circles",
    "fit_ellipse",
    "ransac_circle",
]
