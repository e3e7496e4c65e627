"""The compiled core of curvalo_fit: positional arguments already checked
by the package's Python code; coordinates converted as curvalo converts
them."""

from typing import Any

_CircleValues = tuple[float, float, float, float, float, float, float, int, bool]

def fit_circle(xs: Any, ys: Any, weights: Any, method: str, /) -> _CircleValues:
    """(cx, cy, radius, rms, stderr cx, stderr cy, stderr radius, iterations, converged)"""

def fit_circles(xs: Any, ys: Any, labels: Any, weights: Any, method: str, workers: int, /) -> dict[str, Any]:
    """Per cloud, in label order: the int64 labels, the float64 values and
    standard errors, the int64 iterations and uint8 converged as bytes, and
    "error" a list of texts."""

def ransac_circle(
    xs: Any, ys: Any, threshold: float, max_trials: int, stop_probability: float, seed: int, /
) -> tuple[_CircleValues, bytes]:
    """(the circle's values, one byte per point: 1 for an inlier)"""

def fit_ellipse(xs: Any, ys: Any, /) -> tuple[float, float, float, float, float]:
    """(cx, cy, major semi-axis, minor semi-axis, angle in radians)"""

def ellipse_from_opencv(
    cx: float, cy: float, width: float, height: float, angle_degrees: float, /
) -> tuple[float, float, float, float, float]:
    """(x, y, major_axis, minor_axis, angle in radians)"""

def ellipse_to_opencv(
    x: float, y: float, major_axis: float, minor_axis: float, angle: float, /
) -> tuple[tuple[float, float], tuple[float, float], float]:
    """((cx, cy), (width, height), angle in degrees)"""
