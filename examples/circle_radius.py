"""The radius that belongs to a fitted centre, and how far the points lie from
that circle.

The circle fits return the centre only. For a given centre, the radius that
fits the points best (least squares on the radial residuals) is the mean
distance of the points from it; the root-mean-square of the residuals,
distance minus radius, says how well that circle fits. An RMS residual far
above the noise of the data means the centre is wrong, or the points are not
on one circle.

Run `python examples/circle_radius.py` to see both for each fit on a noisy
3/4 arc, beside the truth.
"""

import math

import numpy as np

import curvalo


def radius_and_rms(xs, ys, centre):
    """(radius, RMS residual) of the points around `centre`."""
    d = np.hypot(np.asarray(xs, dtype=float) - centre[0], np.asarray(ys, dtype=float) - centre[1])
    radius = d.mean()
    return float(radius), float(np.sqrt(np.mean((d - radius) ** 2)))


CENTRE = (3.0, -1.0)
RADIUS = 2.0
NOISE = 0.01
POINTS = 200


def noisy_arc(points=POINTS, noise=NOISE, span=1.5 * math.pi, seed=0):
    """`points` points at random angles on an arc of the circle CENTRE,
    RADIUS, Gaussian noise of standard deviation `noise` on each coordinate."""
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, span, points)
    xs = CENTRE[0] + RADIUS * np.cos(t) + rng.normal(0.0, noise, points)
    ys = CENTRE[1] + RADIUS * np.sin(t) + rng.normal(0.0, noise, points)
    return xs, ys


FITS = {
    "centroid": curvalo.fit_geometrical,
    "L-BFGS": curvalo.fit_lsq,
    "Taubin": curvalo.taubin_svd,
}


def main():
    xs, ys = noisy_arc()
    print(
        f"{POINTS} points on 3/4 of the circle of centre {CENTRE} and radius {RADIUS}, noise {NOISE} on each coordinate"
    )
    print(f"{'fit':<9} {'cx':>8} {'cy':>8} {'radius':>8} {'RMS residual':>13}")
    for name, fit in FITS.items():
        cx, cy = fit(xs, ys)
        radius, rms = radius_and_rms(xs, ys, (cx, cy))
        print(f"{name:<9} {cx:8.4f} {cy:8.4f} {radius:8.4f} {rms:13.4f}")


if __name__ == "__main__":
    main()
