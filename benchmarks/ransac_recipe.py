"""The RANSAC recipe of examples/ransac_fit.py against scikit-image's
`ransac(data, CircleModel, min_samples=3, ...)`, both with 1000 trials and
a threshold of 0.05, on 3/4 arcs of 700 points (radius 2, noise 0.01) mixed
with 300 uniform outliers. Prints the time ratio, measured interleaved in
one run, and the inliers and centre error of each on several clouds.

    python benchmarks/ransac_recipe.py [--clouds N]

A third row times the same recipe with the consensus counted one trial at a
time, to show what evaluating all trials at once in NumPy is worth.
"""

import argparse
import math
import os
import pathlib
import sys

# One BLAS thread for every library in the process, before any loads it.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from skimage.measure import CircleModel, ransac  # noqa: E402

from timing import interleaved  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import ransac_fit  # noqa: E402

THRESHOLD = 0.05
TRIALS = 1000


def peer(xs, ys, seed):
    """scikit-image: its model and the inliers it reports."""
    model, inliers = ransac(
        np.column_stack((xs, ys)),
        CircleModel,
        min_samples=3,
        residual_threshold=THRESHOLD,
        max_trials=TRIALS,
        rng=seed,
    )
    return [float(v) for v in model.center], inliers


def ours(xs, ys, seed):
    fit = ransac_fit.ransac_circle(xs, ys, THRESHOLD, TRIALS, seed=seed)
    return fit.centre, fit.inliers


def ours_one_trial_at_a_time(xs, ys, seed):
    """The same recipe (same samples, same test, same final fit) with a
    Python loop over the trials, each counting its consensus in NumPy."""
    triples = ransac_fit.draw_triples(np.random.default_rng(seed), len(xs), TRIALS)
    cxs, cys, rs = ransac_fit.circumcircles(xs[triples], ys[triples])
    best, best_count = 0, -1
    for k, (cx, cy, r) in enumerate(zip(cxs.tolist(), cys.tolist(), rs.tolist())):
        excess = np.abs((xs - cx) ** 2 + (ys - cy) ** 2 - (r * r + THRESHOLD * THRESHOLD))
        count = np.count_nonzero(excess <= 2.0 * THRESHOLD * r)
        if count > best_count:
            best, best_count = k, count
    fit = ransac_fit.final_fit(xs, ys, (cxs[best], cys[best]), rs[best], best_count, THRESHOLD, refits=3)
    return fit.centre, fit.inliers


def quality(xs, ys, arc, fit):
    centre, inliers = fit
    truth = ransac_fit.within(xs, ys, ransac_fit.CENTRE, ransac_fit.RADIUS, THRESHOLD)
    return (
        int(np.count_nonzero(inliers)),
        int(np.count_nonzero(inliers & arc)),
        int(np.count_nonzero(inliers & ~arc)),
        int(np.count_nonzero(inliers != truth)),
        math.hypot(centre[0] - ransac_fit.CENTRE[0], centre[1] - ransac_fit.CENTRE[1]),
    )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clouds", type=int, default=5, help="clouds for the inlier and centre comparison")
    args = parser.parse_args(argv)

    print(f"RANSAC, {TRIALS} trials, threshold {THRESHOLD}: 700 points on 3/4 of a circle + 300 outliers")
    print("load average before:", " ".join(f"{v:.1f}" for v in os.getloadavg()))
    xs, ys, _ = ransac_fit.arc_with_outliers(seed=0)
    # One call per sample and the best of many: on a shared machine a
    # longer sample rarely escapes being preempted.
    timing = {"budget": 20.0, "target": 1e-4, "rounds": 40}
    t_ours, t_peer = interleaved(lambda: ours(xs, ys, 1), lambda: peer(xs, ys, 1), **timing)
    t_ours2, t_loop = interleaved(lambda: ours(xs, ys, 1), lambda: ours_one_trial_at_a_time(xs, ys, 1), **timing)
    print(f"  recipe, all trials at once (NumPy)   {t_ours * 1e3:8.2f} ms")
    print(f"  scikit-image ransac + CircleModel    {t_peer * 1e3:8.2f} ms   ratio {t_peer / t_ours:5.2f}x")
    print(f"  recipe, one trial at a time          {t_loop * 1e3:8.2f} ms   ratio {t_loop / t_ours2:5.2f}x")
    print("load average after:", " ".join(f"{v:.1f}" for v in os.getloadavg()))

    print()
    print(
        f"{'cloud':>5} {'fit':<14} {'inliers':>7} {'arc pts':>7} {'outliers':>8} {'off truth':>9} {'centre error':>12}"
    )
    for seed in range(args.clouds):
        xs, ys, arc = ransac_fit.arc_with_outliers(seed=seed)
        for name, fit in (
            ("recipe", ours(xs, ys, seed + 1)),
            ("one at a time", ours_one_trial_at_a_time(xs, ys, seed + 1)),
            ("scikit-image", peer(xs, ys, seed + 1)),
        ):
            n, on_arc, outliers, off, error = quality(xs, ys, arc, fit)
            print(f"{seed:5d} {name:<14} {n:7d} {on_arc:7d} {outliers:8d} {off:9d} {error:12.2e}")
    print("(off truth: points in one set but not the other, against those within the threshold of the true circle)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
