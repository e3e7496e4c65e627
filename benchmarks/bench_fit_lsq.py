"""fit_lsq on 10^6 points by both methods, against scipy.optimize.minimize
on the same spread statistic (vectorised with NumPy) from the same start,
and against a NumPy algebraic (Kasa) fit as the cheapest reference. A
ratio above 1 means curvalo is faster.

L-BFGS here reaches the minimum within a few iterations and then spends
most of its time in line searches on rounding noise: its stop bounds are
absolute (gradient norm 2^-26, cost change 2^-52), and at a cost of about
200 the forward-difference gradient cannot get below roughly 200 * 2^-26.
The capped row shows the time to the minimum itself."""

import contextlib
import math
import os

import numpy as np
from scipy.optimize import minimize

import curvalo

from timing import best_seconds

N = 1_000_000
CENTRE = (2.0, -1.0)


def noisy_circle(n, seed=5):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, 2.0 * math.pi, n)
    r = 10.0 + rng.normal(0.0, 0.1, n)
    return CENTRE[0] + r * np.cos(t), CENTRE[1] + r * np.sin(t)


def spread(c, xs, ys):
    dx, dy = xs - c[0], ys - c[1]
    d = np.sqrt(dx * dx + dy * dy)
    s = (d - d.mean()) ** 2
    return float(((s - s.mean()) ** 2).sum())


def scipy_nelder_mead(xs, ys):
    start = [xs.mean(), ys.mean()]
    options = {"maxiter": 1000, "fatol": 1e-15, "xatol": 1e-12}
    return minimize(spread, start, args=(xs, ys), method="Nelder-Mead", options=options)


def scipy_lbfgs(xs, ys):
    start = [xs.mean(), ys.mean()]
    options = {"maxiter": 1000, "maxcor": 5, "gtol": 2.0**-26}
    return minimize(spread, start, args=(xs, ys), method="L-BFGS-B", options=options)


def kasa(xs, ys):
    a = np.column_stack((xs, ys, np.ones_like(xs)))
    b = xs * xs + ys * ys
    sol, *_ = np.linalg.lstsq(a, b, rcond=None)
    return [sol[0] / 2.0, sol[1] / 2.0]


@contextlib.contextmanager
def quiet_fd2():
    """The Nelder-Mead path warns on fd 2 for more than 10000 points, once
    per call; keep the repeats from flooding the report."""
    saved = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(null)


def line(label, ours, peer, peer_name):
    print(
        f"{label:<36} curvalo {ours:9.3f} s   {peer_name:<22} {peer:9.3f} s   ratio {peer / ours:6.2f}x",
        flush=True,
    )


def main():
    xs, ys = noisy_circle(N)
    xl, yl = xs.tolist(), ys.tolist()
    nm = curvalo.FitCircleParams()
    nm.method = "nelder_mead"
    capped = curvalo.FitCircleParams()
    capped.max_iters = 3

    # Argument conversion is part of every call; shown alone for scale.
    t_convert = best_seconds(lambda: curvalo.fit_geometrical(xl, yl), repeat=3)
    print(f"{'conversion + centroid (lists)':<36} curvalo {t_convert:9.3f} s", flush=True)

    runs = [
        ("fit_lsq lbfgs, 10^6 points", lambda: curvalo.fit_lsq(xl, yl), lambda: scipy_lbfgs(xs, ys), "scipy L-BFGS-B"),
        (
            "fit_lsq lbfgs max_iters 3",
            lambda: curvalo.fit_lsq(xl, yl, capped),
            lambda: scipy_lbfgs(xs, ys),
            "scipy L-BFGS-B",
        ),
        (
            "fit_lsq nelder_mead, 10^6 points",
            lambda: curvalo.fit_lsq(xl, yl, nm),
            lambda: scipy_nelder_mead(xs, ys),
            "scipy Nelder-Mead",
        ),
    ]
    for label, ours, peer, peer_name in runs:
        with quiet_fd2():
            t_ours = best_seconds(ours, repeat=3)
            ours_centre = ours()
        line(label, t_ours, best_seconds(peer, repeat=3), peer_name)
        peer_result = peer()
        print(
            f"  centre: curvalo ({ours_centre[0]:.6f}, {ours_centre[1]:.6f}) "
            f"cost {spread(ours_centre, xs, ys):.6g};  "
            f"scipy ({peer_result.x[0]:.6f}, {peer_result.x[1]:.6f}) cost {peer_result.fun:.6g}, "
            f"{peer_result.nfev} evaluations",
            flush=True,
        )

    t_kasa = best_seconds(lambda: kasa(xs, ys), repeat=3)
    t_lbfgs = best_seconds(lambda: curvalo.fit_lsq(xl, yl), repeat=3)
    line("fit_lsq lbfgs vs algebraic fit", t_lbfgs, t_kasa, "numpy Kasa lstsq")
    k = kasa(xs, ys)
    print(f"  centre: Kasa ({k[0]:.6f}, {k[1]:.6f}); true {CENTRE}", flush=True)


if __name__ == "__main__":
    main()
