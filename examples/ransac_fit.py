"""A circle fit that ignores outliers: RANSAC on minimal samples of three
points, with a final Taubin fit (`curvalo.taubin_svd`) on the inliers.

Each trial draws three distinct points; the circle through them is the
candidate, and its consensus is the number of points within `threshold` of
it (|distance to the centre - radius| <= threshold). The candidate with the
largest consensus wins (the first one on a tie); Taubin's fit on its inliers
gives the centre, the mean distance of those inliers gives the radius, and
the inliers are then taken again around that circle, refitting until they
no longer change (at most `refits` times).

All trials are evaluated at once in NumPy (2.0 or later): the circles
through the triples in one vectorised step, and the consensus counts from a
matrix product, a block of trials at a time. The same seed gives the same
result.

Run `python examples/ransac_fit.py` to fit a 3/4 arc of 700 points mixed
with 300 outliers and compare the result with the truth.
"""

import math
from typing import NamedTuple

import numpy as np

import curvalo


class RansacFit(NamedTuple):
    centre: list  # [cx, cy], from taubin_svd on the inliers
    radius: float  # mean distance of the inliers from the centre
    inliers: np.ndarray  # boolean mask over the points: those the centre was fitted on
    consensus: int  # inliers of the best three-point circle


def draw_triples(rng, n, trials):
    """`trials` rows of three distinct point indices, each triple equally
    likely: the second index skips the first, the third skips both."""
    a = rng.integers(0, n, trials)
    b = rng.integers(0, n - 1, trials)
    b += b >= a
    lo, hi = np.minimum(a, b), np.maximum(a, b)
    c = rng.integers(0, n - 2, trials)
    c += c >= lo
    c += c >= hi
    return np.stack((a, b, c), axis=1)


def circumcircles(px, py):
    """Centres and radii of the circles through the rows of three points
    (arrays of shape (trials, 3)); NaN or inf where the points are collinear."""
    ax, ay = px[:, 0], py[:, 0]
    bx, by = px[:, 1] - ax, py[:, 1] - ay
    cx, cy = px[:, 2] - ax, py[:, 2] - ay
    b2, c2 = bx * bx + by * by, cx * cx + cy * cy
    with np.errstate(divide="ignore", invalid="ignore"):
        d = 2.0 * (bx * cy - by * cx)
        ux = (cy * b2 - by * c2) / d
        uy = (bx * c2 - cx * b2) / d
    return ax + ux, ay + uy, np.hypot(ux, uy)


def consensus_counts(xs, ys, cx, cy, r, threshold):
    """For each circle (cx, cy, r), how many points lie within `threshold`
    of it.

    |d - r| <= t is |d^2 - (r^2 + t^2)| <= 2 r t (for r >= t), and
    d^2 - (r^2 + t^2) for a block of circles and every point is one product
    of a (circles, 4) by a (4, points) matrix, with no square root. Blocks
    of about 256 KB stay in the processor's cache. The points are padded
    with NaN to a multiple of 8, so that each row of the comparison is a
    row of 64-bit words whose set bits NumPy (2.0 or later) counts."""
    pad = np.full(-len(xs) % 8, np.nan)
    xs, ys = np.concatenate((xs, pad)), np.concatenate((ys, pad))
    points = np.stack((-2.0 * xs, -2.0 * ys, np.ones_like(xs), xs * xs + ys * ys))
    rows = max(1, 2**15 // len(xs))
    excess, inside = np.empty((rows, len(xs))), np.empty((rows, len(xs)), dtype=bool)
    counts = np.empty(len(cx), dtype=np.intp)
    # The circle of three collinear points has an infinite or NaN centre and
    # radius: its excess is NaN, like that of a padding point, and NaN
    # compares False, so it counts nothing.
    with np.errstate(invalid="ignore", over="ignore"):
        circles = np.stack((cx, cy, cx * cx + cy * cy - r * r - threshold * threshold, np.ones_like(cx)), axis=1)
        bounds = (2.0 * threshold * r)[:, None]
        for first in range(0, len(circles), rows):
            block = slice(first, first + rows)
            e = np.matmul(circles[block], points, out=excess[: len(circles[block])])
            np.abs(e, out=e)
            b = np.less_equal(e, bounds[block], out=inside[: len(e)])
            counts[block] = np.bitwise_count(b.view(np.uint64)).sum(axis=1)
    return counts


def within(xs, ys, centre, radius, threshold):
    return np.abs(np.hypot(xs - centre[0], ys - centre[1]) - radius) <= threshold


def ransac_circle(xs, ys, threshold, trials=1000, seed=None, refits=3):
    """RANSAC circle fit of the points (xs, ys): `trials` three-point
    samples, inliers within `threshold` of a circle. Returns a RansacFit.
    Raises ValueError for fewer than three points or when no sample gives a
    circle (all points collinear)."""
    xs, ys = as_points(xs, ys)
    triples = draw_triples(np.random.default_rng(seed), len(xs), trials)
    cx, cy, r = circumcircles(xs[triples], ys[triples])
    counts = consensus_counts(xs, ys, cx, cy, r, threshold)
    best = int(np.argmax(counts))
    return final_fit(xs, ys, (cx[best], cy[best]), r[best], int(counts[best]), threshold, refits)


def as_points(xs, ys):
    xs, ys = np.asarray(xs, dtype=float), np.asarray(ys, dtype=float)
    if xs.ndim != 1 or xs.shape != ys.shape or len(xs) < 3:
        raise ValueError("ransac_circle needs xs and ys of one length, at least 3 points")
    return xs, ys


def final_fit(xs, ys, centre, radius, consensus, threshold, refits):
    """Taubin's fit on the inliers of the best sample's circle, the inliers
    taken again around each new circle until they stay the same."""
    if consensus < 3:
        raise ValueError("no three-point sample gave a circle")
    inliers = within(xs, ys, centre, radius, threshold)
    for fits in range(refits + 1):
        centre = curvalo.taubin_svd(xs[inliers], ys[inliers])
        radius = float(np.hypot(xs[inliers] - centre[0], ys[inliers] - centre[1]).mean())
        again = within(xs, ys, centre, radius, threshold)
        if fits == refits or np.array_equal(again, inliers) or np.count_nonzero(again) < 3:
            break
        inliers = again
    return RansacFit(centre, radius, inliers, consensus)


CENTRE = (3.0, -1.0)
RADIUS = 2.0


def arc_with_outliers(points=1000, outlier_fraction=0.3, noise=0.01, seed=0):
    """xs, ys and a mask of the arc points: a 3/4 arc of the circle CENTRE,
    RADIUS at random angles, Gaussian noise on each coordinate, and a share of
    points drawn uniformly from the square of side 4 radii around the centre
    instead."""
    rng = np.random.default_rng(seed)
    outliers = round(points * outlier_fraction)
    on_arc = points - outliers
    t = rng.uniform(0.0, 1.5 * math.pi, on_arc)
    xs = np.concatenate(
        (
            CENTRE[0] + RADIUS * np.cos(t) + rng.normal(0.0, noise, on_arc),
            rng.uniform(CENTRE[0] - 2 * RADIUS, CENTRE[0] + 2 * RADIUS, outliers),
        )
    )
    ys = np.concatenate(
        (
            CENTRE[1] + RADIUS * np.sin(t) + rng.normal(0.0, noise, on_arc),
            rng.uniform(CENTRE[1] - 2 * RADIUS, CENTRE[1] + 2 * RADIUS, outliers),
        )
    )
    return xs, ys, np.arange(points) < on_arc


def describe(name, xs, ys, arc, centre, inliers, threshold):
    """One line: the inlier count, how it splits into arc points and
    outliers, how far it is from the points within `threshold` of the true
    circle, and the distance of the centre from the truth."""
    truth = within(xs, ys, CENTRE, RADIUS, threshold)
    inliers = np.asarray(inliers, dtype=bool)
    return (
        f"{name:<22} {np.count_nonzero(inliers):7d} {np.count_nonzero(inliers & arc):9d}"
        f" {np.count_nonzero(inliers & ~arc):8d} {np.count_nonzero(inliers != truth):11d}"
        f" {math.hypot(centre[0] - CENTRE[0], centre[1] - CENTRE[1]):13.2e}"
    )


HEADER = f"{'fit':<22} {'inliers':>7} {'arc pts':>9} {'outliers':>8} {'off truth':>11} {'centre error':>13}"


def main():
    threshold, trials = 0.05, 1000
    xs, ys, arc = arc_with_outliers()
    truth = within(xs, ys, CENTRE, RADIUS, threshold)
    print(
        f"{len(xs)} points: {np.count_nonzero(arc)} on 3/4 of the circle of centre {CENTRE} and radius {RADIUS}"
        f" (noise 0.01), {np.count_nonzero(~arc)} outliers; {np.count_nonzero(truth)} points lie within"
        f" {threshold} of the true circle"
    )
    print(HEADER)
    everything = np.ones(len(xs), dtype=bool)
    print(describe("taubin_svd, all points", xs, ys, arc, curvalo.taubin_svd(xs, ys), everything, threshold))
    fit = ransac_circle(xs, ys, threshold, trials, seed=1)
    print(describe(f"RANSAC, {trials} trials", xs, ys, arc, fit.centre, fit.inliers, threshold))
    print(f"RANSAC centre ({fit.centre[0]:.5f}, {fit.centre[1]:.5f}), radius {fit.radius:.5f}")


if __name__ == "__main__":
    main()
