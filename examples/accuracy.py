"""How accurate each circle fit is: the median distance from the fitted
centre to the true one, relative to the radius, over noisy three-quarter
arcs, by the scale of the coordinates, the number of points and the noise.

`fit_lsq` with L-BFGS stops on absolute bounds (gradient norm below 2^-26,
cost change below 2^-52), and its statistic grows like the fourth power of
the distance from its minimum, so it stops about 1e-4 to 1e-3 from that
minimum whatever the units: a small circle gets a large relative error.
`fit_lsq_scaled` is the remedy: scale the points so that their spread is
about 1e3, fit, and scale the centre back. The second table shows why 1e3.

Run `python examples/accuracy.py`; the user guide's Accuracy section quotes
what it prints. Every number is the same on every run.
"""

import math
import random
import statistics
import sys

import curvalo

CLOUDS = 20
SCALES = (1e-3, 1.0, 1e3, 1e5)
SIZES = (100, 10_000)
NOISES = (0.0, 0.01)  # the standard deviation of the noise, times the scale
TARGETS = (1.0, 10.0, 1e2, 1e3, 1e4, 1e5, 1e6)  # spreads fit_lsq_scaled may aim at


def fit_lsq_scaled(xs, ys, params=None, spread=1e3):
    """fit_lsq on the points moved to their centroid and scaled so that their
    root-mean-square distance from it is `spread`; the centre comes back in
    the original units. For L-BFGS, whose stop rules are absolute."""
    n = len(xs)
    mx, my = math.fsum(xs) / n, math.fsum(ys) / n
    rms = math.sqrt(math.fsum((x - mx) ** 2 + (y - my) ** 2 for x, y in zip(xs, ys)) / n)
    if rms == 0.0:
        return [mx, my]
    k = spread / rms
    cx, cy = curvalo.fit_lsq([(x - mx) * k for x in xs], [(y - my) * k for y in ys], params)
    return [mx + cx / k, my + cy / k]


def fit_nelder_mead_unit_scale(xs, ys):
    """The unit-scale recipe for Nelder-Mead of the guide's Choosing a method."""
    params = curvalo.FitCircleParams()
    params.method = "nelder_mead"
    return fit_lsq_scaled(xs, ys, params, spread=1.0)


def nelder_mead(xs, ys):
    params = curvalo.FitCircleParams()
    params.method = "nelder_mead"
    return curvalo.fit_lsq(xs, ys, params)


METHODS = {
    "centroid": curvalo.fit_geometrical,
    "L-BFGS": curvalo.fit_lsq,
    "L-BFGS 1e3": fit_lsq_scaled,
    "Nelder-Mead": nelder_mead,
    "N-M unit": fit_nelder_mead_unit_scale,
    "Taubin": curvalo.taubin_svd,
}


def arcs(scale, n, noise, seed):
    """CLOUDS arcs of three quarters of a circle of radius 2 * scale, centre
    within 5 * scale of the origin, n points with Gaussian noise of standard
    deviation noise * scale on each coordinate: (xs, ys, cx, cy, r)."""
    rng = random.Random(seed)
    out = []
    for _ in range(CLOUDS):
        cx, cy, r = scale * rng.uniform(-5, 5), scale * rng.uniform(-5, 5), 2 * scale
        start = rng.uniform(0, 2 * math.pi)
        angles = [start + 1.5 * math.pi * k / (n - 1) for k in range(n)]
        xs = [cx + r * math.cos(t) + rng.gauss(0, noise * scale) for t in angles]
        ys = [cy + r * math.sin(t) + rng.gauss(0, noise * scale) for t in angles]
        out.append((xs, ys, cx, cy, r))
    return out


def median_error(fit, clouds):
    errors = []
    for xs, ys, cx, cy, r in clouds:
        fx, fy = fit(xs, ys)
        errors.append(math.hypot(fx - cx, fy - cy) / r)
    return statistics.median(errors)


def number(value):
    # Below 1e-15 the figure is rounding, and its last bits are LAPACK's.
    return "< 1e-15" if value < 1e-15 else f"{value:.1e}"


def accuracy_table():
    header = f"{'scale':>6} {'n':>6} {'noise':>5} " + " ".join(f"{name:>11}" for name in METHODS)
    lines = [header, "-" * len(header)]
    for k, (scale, n, noise) in enumerate((s, n, e) for n in SIZES for e in NOISES for s in SCALES):
        clouds = arcs(scale, n, noise, seed=k)
        cells = " ".join(f"{number(median_error(fit, clouds)):>11}" for fit in METHODS.values())
        lines.append(f"{scale:>6g} {n:>6} {noise * 100:>4g}% {cells}")
    return lines


def target_table():
    """L-BFGS through fit_lsq_scaled, by the spread it scales to."""
    header = f"{'noise':>5} " + " ".join(f"{target:>8g}" for target in TARGETS)
    lines = [header, "-" * len(header)]
    for noise in NOISES:
        clouds = arcs(1.0, 100, noise, seed=100)
        cells = " ".join(
            f"{number(median_error(lambda xs, ys, t=t: fit_lsq_scaled(xs, ys, spread=t), clouds)):>8}" for t in TARGETS
        )
        lines.append(f"{noise * 100:>4g}% {cells}")
    return lines


def main():
    print(
        f"Median centre error / radius over {CLOUDS} arcs of 270 degrees "
        "(radius 2 * scale, noise: its standard deviation / scale)"
    )
    for line in accuracy_table():
        print(line)
    print("L-BFGS 1e3: fit_lsq_scaled, the points scaled to a spread of 1e3;")
    print("N-M unit: Nelder-Mead on the points scaled to a spread of 1")
    print()
    print("L-BFGS scaled to a spread of ... (scale 1, 100 points):")
    for line in target_table():
        print(line)
    print()
    xs, ys = [0.0, 1.0, 2.0], [1.0, 0.0, 1.0]
    print("The circle through (0, 1), (1, 0), (2, 1), centre (1, 1):")
    for name in ("L-BFGS", "L-BFGS 1e3", "Taubin"):
        cx, cy = METHODS[name](xs, ys)
        print(f"  {name:<10} [{cx!r}, {cy!r}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
