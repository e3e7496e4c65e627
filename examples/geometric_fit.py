"""The geometric circle fit: the centre and radius that minimise the sum of
squared orthogonal distances, sum of (d_i - r)^2 with d_i the distance of
point i from the centre, by Levenberg-Marquardt in NumPy, started from
`taubin_svd`. Returns the centre, the radius, the RMS residual and the
centre's standard errors from the Jacobian at the solution.

The iteration runs on the points moved to their centroid and scaled to unit
root-mean-square distance from it, so its tolerances are relative and the
result does not depend on the units; everything comes back in the units of
the data.

When it does not converge within `max_iters` steps, or the points do not fix
a circle (all in one place, or on a line as well as on any circle: the best
circle found is more than LINE times their spread), it returns the best
circle it has seen with `converged` False; on nearly collinear points that
is a circle of enormous radius, and its standard errors mean nothing.

Run `python examples/geometric_fit.py` to see it on a short arc beside
Taubin's fit and the truth.
"""

import math
import sys
from typing import NamedTuple

import numpy as np

import curvalo

# A circle of more than LINE times the spread of the points (their RMS
# distance from their centroid) is a straight line to 1e-6 of that spread:
# the minimum then lies at infinity, and the fit reports no convergence.
LINE = 1e6


class GeometricFit(NamedTuple):
    centre: tuple[float, float]
    radius: float
    rms: float  # root-mean-square of the residuals d_i - r
    standard_errors: tuple[float, float]  # of cx and cy; NaN with 3 points or fewer
    iterations: int
    converged: bool


def residuals_and_jacobian(u, v, cx, cy):
    """The residuals d_i - r at the centre (cx, cy), with r the mean distance
    (the radius that minimises the sum for that centre), their sum of
    squares, and the two columns of their Jacobian in cx and cy (r
    following the centre)."""
    du, dv = u - cx, v - cy
    d = np.hypot(du, dv)
    if d.min() > 0.0:
        inv = 1.0 / d
    else:  # a point on the centre has no direction: a zero derivative
        with np.errstate(divide="ignore"):
            inv = np.where(d > 0.0, 1.0 / d, 0.0)
    a, b = du * inv, dv * inv
    n = len(d)
    r = d.sum() / n
    res = d - r
    return res, float(res @ res), r, a.sum() / n - a, b.sum() / n - b


def geometric_circle(xs, ys, max_iters=100, tolerance=1e-10):
    """Levenberg-Marquardt on sum of (d_i - r)^2 from Taubin's centre. For a
    given centre the best radius is the mean distance, so the loop moves the
    centre alone and r follows; it stops when a step moves the centre by less
    than `tolerance` times the radius (or, rejected, by less than rounding).
    `max_iters` counts every step tried."""
    x = np.asarray(xs, dtype=float)
    y = np.asarray(ys, dtype=float)
    n = len(x)
    mx, my = x.mean(), y.mean()
    k = math.sqrt(np.mean((x - mx) ** 2 + (y - my) ** 2))
    if not k > 0.0 or not math.isfinite(k):
        return GeometricFit((float(mx), float(my)), 0.0, 0.0, (math.nan, math.nan), 0, False)
    u, v = (x - mx) / k, (y - my) / k
    cx, cy = curvalo.taubin_svd(xs, ys)
    cx, cy = (cx - mx) / k, (cy - my) / k
    if not (math.isfinite(cx) and math.isfinite(cy)):
        cx, cy = 0.0, 0.0
    res, cost, r, ja, jb = residuals_and_jacobian(u, v, cx, cy)
    damping = 1e-3
    converged = False
    iterations = 0
    while iterations < max_iters:
        iterations += 1
        # The normal equations (J^T J + damping diag(J^T J)) step = -J^T res
        saa, sab, sbb = float(ja @ ja), float(ja @ jb), float(jb @ jb)
        ga, gb = float(ja @ res), float(jb @ res)
        daa, dbb = saa * (1.0 + damping), sbb * (1.0 + damping)
        det = daa * dbb - sab * sab
        if det > 0.0:
            step_x, step_y = (sab * gb - dbb * ga) / det, (sab * ga - daa * gb) / det
        else:
            step_x = step_y = math.nan
        small = math.hypot(step_x, step_y) <= tolerance * max(r, 1.0)
        trial = residuals_and_jacobian(u, v, cx + step_x, cy + step_y)
        if trial[1] <= cost:
            cx, cy = cx + step_x, cy + step_y
            res, cost, r, ja, jb = trial
            damping = max(damping / 10.0, 1e-12)
        elif not small:
            damping *= 10.0
            if damping > 1e16:
                break  # no step downhill: the last circle is the best one seen
            continue
        if small:
            converged = True
            break
    # Standard errors: s^2 (J^T J)^-1 with s^2 = sum of squares / (n - 3); the
    # centred columns give the centre's block of the inverse for (cx, cy, r).
    se = (math.nan, math.nan)
    if n > 3:
        saa, sab, sbb = float(ja @ ja), float(ja @ jb), float(jb @ jb)
        det = saa * sbb - sab * sab
        if det > 0.0:
            s2 = cost / (n - 3)
            se = (k * math.sqrt(s2 * sbb / det), k * math.sqrt(s2 * saa / det))
    if r > LINE:
        converged = False  # the points lie on a line as well as on any circle
    centre = (float(mx + k * cx), float(my + k * cy))
    return GeometricFit(centre, float(k * r), float(k * math.sqrt(cost / n)), se, iterations, converged)


def main():
    rng = np.random.default_rng(3)
    t = rng.uniform(0.0, math.pi / 2, 100)  # a quarter circle, noise 1 % of the radius
    xs = 1.0 + 2.0 * np.cos(t) + rng.normal(0.0, 0.02, 100)
    ys = -2.0 + 2.0 * np.sin(t) + rng.normal(0.0, 0.02, 100)
    fit = geometric_circle(xs, ys)
    tx, ty = curvalo.taubin_svd(xs, ys)
    print("100 points on a quarter of the circle of centre (1, -2) and radius 2, noise 0.02")
    print(f"taubin_svd  centre ({tx:.4f}, {ty:.4f})")
    print(
        f"geometric   centre ({fit.centre[0]:.4f}, {fit.centre[1]:.4f}) "
        f"± ({fit.standard_errors[0]:.4f}, {fit.standard_errors[1]:.4f}), "
        f"radius {fit.radius:.4f}, RMS residual {fit.rms:.4f}, {fit.iterations} steps, converged {fit.converged}"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
