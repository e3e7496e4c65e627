"""Centroid, Taubin fit and overlap test against NumPy/SciPy recipes for the
same computation. A ratio above 1 means curvalo is faster."""

import math

import numpy as np
from scipy.optimize import minimize_scalar

import curvalo

from timing import report


def arc(n, seed=3):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, 1.5 * math.pi, n)
    r = 10.0 + rng.normal(0.0, 0.1, n)
    return 2.0 + r * np.cos(t), -1.0 + r * np.sin(t)


def numpy_taubin(xs, ys):
    mx, my = xs.mean(), ys.mean()
    xc, yc = xs - mx, ys - my
    z = xc * xc + yc * yc
    mz = z.mean()
    s = 2.0 * math.sqrt(mz)
    m = np.column_stack(((z - mz) / s, xc, yc))
    _, _, vt = np.linalg.svd(m, full_matrices=False)
    g0, g1, g2 = vt[2]
    k = g0 / s
    return [mx - g1 / k * 0.5, my - g2 / k * 0.5]


def shape(e):
    c, s = math.cos(e[4]), math.sin(e[4])
    r = np.array([[c, s], [-s, c]])
    return r.T @ np.diag([e[2] ** 2, e[3] ** 2]) @ r


def scipy_overlap(a, b):
    sa, sb = shape(a), shape(b)
    d = np.array([b[0] - a[0], b[1] - a[1]])

    def k(s):
        return 1.0 - d @ np.linalg.solve(sa / (1.0 - s) + sb / s, d)

    return minimize_scalar(k, bounds=(1e-9, 1 - 1e-9), method="bounded", options={"xatol": 1e-4}).fun


def main():
    for n in (100, 10_000, 1_000_000):
        xs, ys = arc(n)
        xl, yl = xs.tolist(), ys.tolist()
        report(
            f"fit_geometrical, {n} points (lists)",
            lambda: curvalo.fit_geometrical(xl, yl),
            lambda: [sum(xl) / len(xl), sum(yl) / len(yl)],
            "python sum",
        )
        report(
            f"fit_geometrical, {n} points (arrays)",
            lambda: curvalo.fit_geometrical(xs, ys),
            lambda: [xs.mean(), ys.mean()],
            "numpy mean",
        )
        report(
            f"taubin_svd, {n} points (lists)",
            lambda: curvalo.taubin_svd(xl, yl),
            lambda: numpy_taubin(np.asarray(xl), np.asarray(yl)),
            "numpy svd",
        )
        ours = curvalo.taubin_svd(xl, yl)
        peer = numpy_taubin(xs, ys)
        assert max(abs(ours[0] - peer[0]), abs(ours[1] - peer[1])) < 1e-6, (ours, peer)

    a, b = (0.0, 0.0, 2.0, 1.0, 0.3), (3.0, 1.0, 1.5, 0.5, 1.2)
    ea, eb = curvalo.Ellipsoid(*a), curvalo.Ellipsoid(*b)
    report(
        "check_ellipsoid_intersection",
        lambda: curvalo.check_ellipsoid_intersection(ea, eb),
        lambda: scipy_overlap(a, b),
        "scipy bounded",
    )
    print(f"  K: curvalo {curvalo.check_ellipsoid_intersection(ea, eb):.6f}, scipy {scipy_overlap(a, b):.6f}")


if __name__ == "__main__":
    main()
