"""Circle fits: the records they return and the argument handling around the
compiled core (curvalo_fit._core), which converts the coordinates and
computes without the interpreter lock."""

from __future__ import annotations

import dataclasses
import math
import operator
import secrets
from dataclasses import dataclass
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _core


def _points(xs: Any, ys: Any) -> tuple[Any, Any]:
    """xs and ys as given, or the two columns of an (N, 2) array given as xs."""
    if ys is not None:
        return xs, ys
    points = np.asarray(xs)
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"with ys omitted, xs must be an (N, 2) array of points, not one of shape {points.shape}")
    return points[:, 0], points[:, 1]


def _same(a: object, b: object) -> bool:
    """Equality in which NaN equals NaN, item by item through tuples."""
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(_same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b


def _hashable(value: object) -> object:
    if isinstance(value, tuple):
        return tuple(_hashable(item) for item in value)
    if isinstance(value, float) and math.isnan(value):
        return None  # the hash of a NaN depends on the object, not its value
    return value


@dataclass(frozen=True, eq=False, slots=True)
class Circle:
    """A fitted circle.

    center: (cx, cy); radius; rms: the root of the (weighted) mean squared
    orthogonal distance of the points to the circle; stderr: the standard
    errors of cx, cy and the radius, NaN with three points or fewer;
    iterations of the geometric fit (0 for the algebraic fits); converged:
    False when the geometric fit stopped at its iteration limit.

    Records compare by value, NaN equal to NaN.
    """

    center: tuple[float, float]
    radius: float
    rms: float
    stderr: tuple[float, float, float]
    iterations: int
    converged: bool

    def _values(self) -> tuple[object, ...]:
        return (self.center, self.radius, self.rms, self.stderr, self.iterations, self.converged)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Circle):
            return NotImplemented
        return _same(self._values(), other._values())

    def __hash__(self) -> int:
        return hash(_hashable(self._values()))

    @classmethod
    def _from_core(cls, values: tuple[float, float, float, float, float, float, float, int, bool]) -> Circle:
        cx, cy, radius, rms, se_cx, se_cy, se_r, iterations, converged = values
        return cls((cx, cy), radius, rms, (se_cx, se_cy, se_r), iterations, converged)


@dataclass(frozen=True, eq=False)
class CircleFits:
    """One circle per distinct label, in sorted label order.

    labels, cx, cy, radius, rms, converged: arrays of one item per cloud;
    error: the ValueError text of a cloud that has no fit ("" where the fit
    succeeded); its values are NaN and converged False. stderr: the standard
    errors of cx, cy and the radius, one row per cloud; iterations: those of
    the geometric fit.
    """

    labels: npt.NDArray[np.integer[Any]]
    cx: npt.NDArray[np.float64]
    cy: npt.NDArray[np.float64]
    radius: npt.NDArray[np.float64]
    rms: npt.NDArray[np.float64]
    converged: npt.NDArray[np.bool_]
    error: npt.NDArray[np.object_]
    stderr: npt.NDArray[np.float64]
    iterations: npt.NDArray[np.int64]

    def __len__(self) -> int:
        return len(self.labels)


def fit_circle(xs: Any, ys: Any = None, weights: Any = None, *, method: str = "geometric") -> Circle:
    """The circle through the points (xs[i], ys[i]), by least squares.

    method "geometric" minimises the (weighted) sum of squared orthogonal
    distances by Levenberg-Marquardt, started from the "hyper" fit; "hyper"
    and "taubin" are the algebraic fits. weights, when given, are one
    non-negative weight per point. Raises ValueError when the points fix no
    circle, saying why.
    """
    xs, ys = _points(xs, ys)
    return Circle._from_core(_core.fit_circle(xs, ys, weights, method))


def fit_circles(
    xs: Any, ys: Any, labels: Any, weights: Any = None, *, method: str = "geometric", workers: int = 1
) -> CircleFits:
    """One circle per distinct label: the points with label k, in the order
    they appear, fitted as fit_circle fits them, bit for bit.

    labels: one integer per point. workers: the threads that fit (-1: every
    core); the result does not depend on it. A cloud without a fit gets NaN
    values and its ValueError text in ``error``.
    """
    labels = np.asarray(labels)
    if labels.ndim == 1 and labels.size == 0:
        labels = labels.astype(np.int64)
    if labels.ndim != 1 or labels.dtype.kind not in "iu":
        raise ValueError(
            f"labels must be a one-dimensional array of integers, not {labels.dtype} of shape {labels.shape}"
        )
    if labels.dtype.kind == "u" and labels.size > 0 and labels.max() > np.iinfo(np.int64).max:
        # beyond int64: fitted by their rank, which keeps their order
        distinct, ranks = np.unique(labels, return_inverse=True)
        fits = fit_circles(xs, ys, ranks.reshape(-1), weights, method=method, workers=workers)
        return dataclasses.replace(fits, labels=distinct)
    found = _core.fit_circles(xs, ys, labels.astype(np.int64), weights, method, operator.index(workers))
    columns = {name: np.frombuffer(found[name], dtype=np.float64).copy() for name in ("cx", "cy", "radius", "rms")}
    return CircleFits(
        labels=np.frombuffer(found["labels"], dtype=np.int64).astype(labels.dtype),
        **columns,
        converged=np.frombuffer(found["converged"], dtype=np.bool_).copy(),
        error=np.array(found["error"], dtype=object),
        stderr=np.column_stack(
            [np.frombuffer(found[name], dtype=np.float64) for name in ("stderr_cx", "stderr_cy", "stderr_radius")]
        ).reshape(-1, 3),
        iterations=np.frombuffer(found["iterations"], dtype=np.int64).copy(),
    )


def ransac_circle(
    xs: Any,
    ys: Any,
    threshold: float,
    *,
    max_trials: int = 1000,
    stop_probability: float = 0.99,
    seed: int | None = None,
) -> tuple[Circle, npt.NDArray[np.bool_]]:
    """A circle among outliers: circles through 3 random points, the one that
    most points lie within ``threshold`` of (orthogonal distance), refitted
    on those inliers by the geometric fit. Stops early once a better
    consensus is unlikely at ``stop_probability``. The same ``seed`` gives
    the same bits on every machine. Returns the circle and a boolean array,
    True for the inliers.
    """
    if seed is None:
        state = secrets.randbits(64)
    else:
        state = operator.index(seed)
        if not 0 <= state < 2**64:
            raise ValueError(f"seed must be None or an integer in [0, 2**64), not {state}")
    values, inliers = _core.ransac_circle(xs, ys, threshold, operator.index(max_trials), stop_probability, state)
    return Circle._from_core(values), np.frombuffer(inliers, dtype=np.bool_).copy()
