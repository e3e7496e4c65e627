"""The standard error of a fitted centre, by the bootstrap.

Draw the cloud's points again with replacement, as many as it has, a few
hundred times; fit every resample; the standard deviation of those centres,
per coordinate, estimates the standard error of the centre. The resamples
are fitted with the batch recipe of batch_fit.py, serially or on a process
pool.

Run `python examples/bootstrap_centre.py` to check it against the truth:
on many synthetic arcs per case, it compares the bootstrap standard error
with the actual spread of the fitted centres, and counts how often the
interval centre +- 1.96 standard errors holds the true centre (95 % if the
standard error is right and the errors are normal). `--workers 2` fits the
resamples on two processes.
"""

import argparse
import math

import batch_fit
import numpy as np


def resamples(xs, ys, count, rng):
    """`count` clouds of len(xs) points drawn from (xs, ys) with replacement."""
    xs, ys = np.asarray(xs, dtype=float), np.asarray(ys, dtype=float)
    picks = rng.integers(0, len(xs), (count, len(xs)))
    return list(zip(xs[picks], ys[picks]))


def bootstrap_centres(clouds, count, rng, fit="taubin_svd", workers=None):
    """The centres of `count` resamples of each of `clouds`, as an array of
    shape (clouds, count, 2). All resamples go to the batch recipe as one
    batch: serially, or on `workers` processes when given."""
    batch = [resample for xs, ys in clouds for resample in resamples(xs, ys, count, rng)]
    if workers:
        centres = batch_fit.fit_processes(batch, fit, max_workers=workers)
    else:
        centres = batch_fit.fit_serial(batch, fit)
    return np.asarray(centres).reshape(len(clouds), count, 2)


def centre_standard_error(xs, ys, count=200, seed=None, fit="taubin_svd", workers=None):
    """(standard error of cx, of cy) from `count` bootstrap resamples, each
    fitted with curvalo.<fit>."""
    centres = bootstrap_centres([(xs, ys)], count, np.random.default_rng(seed), fit, workers)[0]
    return np.std(centres, axis=0, ddof=1)


CENTRE = (3.0, -1.0)
RADIUS = 2.0
NOISE = 0.05
# (arc span in degrees, points)
CASES = tuple((span, points) for points in (50, 20, 10) for span in (360, 180, 90, 45))


def arc(rng, span_degrees, points, noise=NOISE):
    """A cloud at random angles on an arc of the circle CENTRE, RADIUS that
    starts at a random angle, Gaussian noise on each coordinate."""
    t = rng.uniform(0.0, 2.0 * math.pi) + rng.uniform(0.0, math.radians(span_degrees), points)
    xs = CENTRE[0] + RADIUS * np.cos(t) + rng.normal(0.0, noise, points)
    ys = CENTRE[1] + RADIUS * np.sin(t) + rng.normal(0.0, noise, points)
    return xs, ys


def coverage_study(span_degrees, points, arcs, count, seed=0, fit="taubin_svd", workers=None):
    """Fits `arcs` independent arcs, each with a bootstrap of `count`
    resamples. Returns (the actual spread of the centres: the RMS of their
    errors per coordinate; the median bootstrap standard error; the share of
    the 2 * arcs intervals centre +- 1.96 SE, x and y, that hold the
    truth)."""
    rng = np.random.default_rng([seed, span_degrees, points])
    clouds = [arc(rng, span_degrees, points) for _ in range(arcs)]
    centres = np.asarray(batch_fit.fit_serial(clouds, fit))
    errors = centres - np.asarray(CENTRE)
    errors_se = np.std(bootstrap_centres(clouds, count, rng, fit, workers), axis=1, ddof=1)
    spread = float(np.sqrt(np.mean(errors**2)))
    covered = float(np.mean(np.abs(errors) <= 1.96 * errors_se))
    return spread, float(np.median(errors_se)), covered


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arcs", type=int, default=400, help="synthetic arcs per case")
    parser.add_argument("--resamples", type=int, default=200, help="bootstrap resamples per arc")
    parser.add_argument("--workers", type=int, help="fit the resamples on this many processes")
    parser.add_argument("--case", type=int, nargs=2, action="append", metavar=("SPAN", "POINTS"), help="only these")
    args = parser.parse_args(argv)
    print(
        f"taubin_svd on arcs of the circle of radius {RADIUS}, noise {NOISE} on each coordinate;"
        f" {args.arcs} arcs per case, {args.resamples} resamples per arc"
    )
    columns = ("span", 5), ("points", 6), ("actual spread", 14), ("bootstrap SE, median", 21), ("ratio", 6)
    print(*(f"{name:>{width}}" for name, width in columns), f"{'95 % coverage':>14}")
    for span, points in args.case or CASES:
        spread, se, covered = coverage_study(span, points, args.arcs, args.resamples, workers=args.workers)
        print(f"{span:>4}° {points:6d} {spread:14.4f} {se:21.4f} {se / spread:6.2f} {covered:14.3f}")
    return 0


if __name__ == "__main__":
    main()
