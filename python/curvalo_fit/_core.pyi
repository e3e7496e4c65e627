"""The compiled core of curvalo_fit: positional arguments already checked
by the package's Python code; coordinates converted as curvalo converts
them."""

from typing import Any

_CircleValues = tuple[float, float, float, float, float, float, float, int, bool]

def fit_circle(xs: Any, ys: Any, weights: Any, method: int, /) -> _CircleValues:
    """(cx, cy, radius, rms, stderr cx, stderr cy, stderr radius, iterations, converged)"""

def fit_circles(
    xs: Any, ys: Any, weights: Any, order: Any, starts: Any, method: int, workers: int, /
) -> tuple[bytes, bytes, list[str]]:
    """(cx, cy, radius, rms per cloud as float64 bytes, converged as bytes, error texts)"""

def ransac_circle(
    xs: Any, ys: Any, threshold: float, max_trials: int, stop_probability: float, seed: int, /
) -> tuple[_CircleValues, bytes]:
    """(the circle's values, one byte per point: 1 for an inlier)"""

def fit_ellipse(xs: Any, ys: Any, /) -> tuple[float, float, float, float, float]:
    """(cx, cy, major semi-axis, minor semi-axis, angle in radians)"""
