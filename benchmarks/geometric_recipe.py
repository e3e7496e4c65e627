"""The geometric-fit recipe of examples/geometric_fit.py against SciPy's
`least_squares` on the same residuals d_i - r, from the same start (the
centre of `taubin_svd` and the mean distance from it), on every arc of the
accuracy table of examples/accuracy.py (arc spans, scales, noise): misses
and median errors of both, how far apart their centres land, and the time
ratio, measured interleaved in one run.

    python benchmarks/geometric_recipe.py

SciPy runs twice: as a user first writes it (`least_squares(residuals, x0)`:
trust-region reflective, Jacobian by finite differences) and at its fastest
here (`method="lm"`, MINPACK's Levenberg-Marquardt, with the analytic
Jacobian).
"""

import math
import os
import pathlib
import statistics
import sys

# One BLAS thread for every library in the process, before any loads it.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from scipy.optimize import least_squares  # noqa: E402

import curvalo  # noqa: E402

from timing import interleaved  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import accuracy  # noqa: E402
import geometric_fit  # noqa: E402


def start(x, y):
    cx, cy = curvalo.taubin_svd(x, y)
    return np.array([cx, cy, np.hypot(x - cx, y - cy).mean()])


def residuals(p, x, y):
    return np.hypot(x - p[0], y - p[1]) - p[2]


def jacobian(p, x, y):
    du, dv = x - p[0], y - p[1]
    d = np.hypot(du, dv)
    return np.column_stack((-du / d, -dv / d, -np.ones_like(d)))


def scipy_default(x, y):
    fit = least_squares(residuals, start(x, y), args=(x, y))
    return fit.x, fit.status > 0


def scipy_lm(x, y):
    fit = least_squares(residuals, start(x, y), jac=jacobian, method="lm", args=(x, y))
    return fit.x, fit.status > 0


def recipe(x, y):
    fit = geometric_fit.geometric_circle(x, y)
    return fit.centre, fit.converged


def accuracy_rows():
    """{(span, noise): {fit: [errors]}} and the largest distance between the
    recipe's centre and SciPy's (relative to the radius) where both converged."""
    fits = {"recipe": recipe, "SciPy lm": scipy_lm}
    rows, apart, unconverged = {}, {}, dict.fromkeys(fits, 0)
    for span, scale, noise, seed in accuracy.cases():
        row = rows.setdefault((span, noise), {name: [] for name in fits})
        for xs, ys, cx, cy, r in accuracy.arcs(span, scale, noise, seed):
            x, y = np.array(xs), np.array(ys)
            centres = {}
            for name, fit in fits.items():
                centre, converged = fit(x, y)
                unconverged[name] += not converged
                centres[name] = (centre, converged)
                e = math.hypot(centre[0] - cx, centre[1] - cy) / r
                row[name].append(math.inf if math.isnan(e) else e)
            (a, ok_a), (b, ok_b) = centres.values()
            if ok_a and ok_b:
                d = math.hypot(a[0] - b[0], a[1] - b[1]) / r
                apart[span, noise] = max(apart.get((span, noise), 0.0), d)
    return rows, apart, unconverged


def main():
    print("Geometric fit, recipe (NumPy Levenberg-Marquardt) against SciPy least_squares, same start")
    print("load average before:", " ".join(f"{v:.1f}" for v in os.getloadavg()))
    clouds = accuracy.CLOUDS * len(accuracy.SCALES)
    rows, apart, unconverged = accuracy_rows()
    print(f"misses (error above {accuracy.MISS} r) out of {clouds}, median error / r, over scales 1e-6 to 1e6:")
    print(f"{'span':>4} {'noise':>5} {'recipe':>7} {'SciPy':>7} {'median':>9} {'SciPy':>9} {'apart (max)':>11}")
    for (span, noise), row in rows.items():
        misses = [sum(e > accuracy.MISS for e in errors) for errors in row.values()]
        medians = [statistics.median(errors) for errors in row.values()]
        print(
            f"{span:>3}° {noise * 100:>4g}% {misses[0]:>7} {misses[1]:>7} {medians[0]:>9.2e} {medians[1]:>9.2e}"
            f" {apart.get((span, noise), math.nan):>11.1e}"
        )
    total = len(rows) * clouds
    print(f"not converged out of {total}: " + ", ".join(f"{k} {v}" for k, v in unconverged.items()))
    print()
    print("time per fit, best of interleaved samples (one BLAS thread):")
    for n in (100, 10_000):
        (xs, ys, *_), *_ = accuracy.arcs(90, 1.0, 0.01, seed=7, clouds=1, n=n)
        x, y = np.array(xs), np.array(ys)
        for label, peer in (("least_squares(residuals, x0)", scipy_default), ('method="lm", jac', scipy_lm)):
            t_ours, t_peer = interleaved(lambda: recipe(x, y), lambda: peer(x, y), budget=5.0, rounds=15)
            print(
                f"  90° arc, 1 % noise, n = {n:>6}: recipe {t_ours * 1e3:7.3f} ms, SciPy {label:<29}"
                f" {t_peer * 1e3:7.3f} ms   ratio {t_peer / t_ours:5.2f}x"
            )
    t_recipe, t_taubin = interleaved(lambda: recipe(x, y), lambda: curvalo.taubin_svd(x, y), budget=2.0)
    print(f"  (taubin_svd alone on those {len(x)} points: {t_taubin * 1e3:.3f} ms)")
    print("load average after:", " ".join(f"{v:.1f}" for v in os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
