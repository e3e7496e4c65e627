"""How accurate each circle fit and each recipe of the user guide is, by the
span of the arc, the scale of the coordinates and the noise: the median
distance from the fitted centre to the true one, relative to the radius, and
how often that distance exceeds a tenth of the radius (a miss).

`fit_lsq` with L-BFGS stops on absolute bounds (gradient norm below 2^-26,
cost change below 2^-52) and starts from the centroid: on small coordinates
it hardly leaves the centroid, on large ones and on short arcs it can run far
away. `fit_lsq_scaled` moves the points to their centroid and scales them to
a given spread before fitting; the spread table shows which spread holds on
which arcs. `hyper` and `geometric` are curvalo_fit's fit_circle with those
methods (the geometric fit is started from the Hyper fit).

Run `python examples/accuracy.py`; the user guide's Accuracy section quotes
what it prints. Every number is the same on every run.
"""

import math
import random
import statistics
import sys

import curvalo
import curvalo_fit

CLOUDS = 20
POINTS = 100
SPANS = (30, 60, 90, 180, 270, 360)  # degrees
SCALES = (1e-6, 1e-3, 1.0, 1e3, 1e6)
NOISES = (0.0, 0.01, 0.05)  # the standard deviation of the noise, relative to the radius
MISS = 0.1  # a centre further than this from the truth, relative to the radius, is a miss
FAR = 10.0  # and further than this, a far miss
SPREADS = (0.01, 0.1, 0.3, 1.0, 3.0, 10.0, 1e3)  # the spreads the spread table tries


def fit_lsq_scaled(xs, ys, params=None, spread=1.0):
    """fit_lsq on the points moved to their centroid and scaled so that their
    root-mean-square distance from it is `spread`; the centre comes back in
    the original units."""
    n = len(xs)
    mx, my = math.fsum(xs) / n, math.fsum(ys) / n
    rms = math.sqrt(math.fsum((x - mx) ** 2 + (y - my) ** 2 for x, y in zip(xs, ys)) / n)
    if rms == 0.0:
        return [mx, my]
    k = spread / rms
    cx, cy = curvalo.fit_lsq([(x - mx) * k for x in xs], [(y - my) * k for y in ys], params)
    return [mx + cx / k, my + cy / k]


def nelder_mead(xs, ys):
    params = curvalo.FitCircleParams()
    params.method = "nelder_mead"
    return curvalo.fit_lsq(xs, ys, params)


def nelder_mead_unit_scale(xs, ys):
    """The unit-scale recipe for Nelder-Mead of the guide's Choosing a method."""
    params = curvalo.FitCircleParams()
    params.method = "nelder_mead"
    return fit_lsq_scaled(xs, ys, params, spread=1.0)


def fit_circle(method):
    """curvalo_fit.fit_circle's centre; NaN where it raises."""

    def fit(xs, ys):
        try:
            return curvalo_fit.fit_circle(xs, ys, method=method).center
        except ValueError:
            return math.nan, math.nan

    return fit


METHODS = {
    "centroid": curvalo.fit_geometrical,
    "L-BFGS": curvalo.fit_lsq,
    "L-BFGS 1": fit_lsq_scaled,
    "L-BFGS 1e3": lambda xs, ys: fit_lsq_scaled(xs, ys, spread=1e3),
    "N-M": nelder_mead,
    "N-M 1": nelder_mead_unit_scale,
    "Taubin": curvalo.taubin_svd,
    "hyper": fit_circle("hyper"),
    "geometric": fit_circle("geometric"),
}


def arcs(span, scale, noise, seed, clouds=CLOUDS, n=POINTS):
    """`clouds` arcs of `span` degrees of a circle of radius 2 * scale, centre
    within 5 * scale of the origin, random start angle, n evenly spaced
    points with Gaussian noise of standard deviation noise * radius on each
    coordinate: (xs, ys, cx, cy, r)."""
    rng = random.Random(seed)
    out = []
    for _ in range(clouds):
        cx, cy, r = scale * rng.uniform(-5, 5), scale * rng.uniform(-5, 5), 2 * scale
        start = rng.uniform(0, 2 * math.pi)
        # A full circle ends one step short of its start, which it would repeat.
        step = math.radians(span) / (n if span == 360 else n - 1)
        angles = [start + step * k for k in range(n)]
        xs = [cx + r * math.cos(t) + rng.gauss(0, noise * r) for t in angles]
        ys = [cy + r * math.sin(t) + rng.gauss(0, noise * r) for t in angles]
        out.append((xs, ys, cx, cy, r))
    return out


def errors(fit, clouds):
    """The centre errors relative to the radius; NaN counts as infinite."""
    out = []
    for xs, ys, cx, cy, r in clouds:
        fx, fy = fit(xs, ys)
        e = math.hypot(fx - cx, fy - cy) / r
        out.append(math.inf if math.isnan(e) else e)
    return out


def number(value):
    # Below 1e-12 the figure is rounding: its last bits are LAPACK's, and
    # they depend on the processor's OpenBLAS kernel.
    return "<1e-12" if value < 1e-12 else f"{value:.1e}"


def cases():
    """(span, scale, noise, seed) of every row of the accuracy table."""
    k = 0
    for span in SPANS:
        for noise in NOISES:
            for scale in SCALES:
                yield span, scale, noise, k
                k += 1


def measure():
    """{(span, scale, noise): {method: errors}}"""
    table = {}
    for span, scale, noise, seed in cases():
        clouds = arcs(span, scale, noise, seed)
        table[span, scale, noise] = {name: errors(fit, clouds) for name, fit in METHODS.items()}
    return table


def accuracy_lines(table):
    header = f"{'span':>4} {'noise':>5} {'scale':>6} " + " ".join(f"{name:>10}" for name in METHODS)
    lines = [header, "-" * len(header)]
    for (span, scale, noise), by_method in table.items():
        cells = " ".join(f"{number(statistics.median(e)):>10}" for e in by_method.values())
        lines.append(f"{span:>3}° {noise * 100:>4g}% {scale:>6g} {cells}")
    return lines


def miss_lines(table):
    """Misses and far misses out of CLOUDS * len(SCALES), by method, noise and span."""
    header = f"{'method':<10} {'noise':>5} " + " ".join(f"{str(span) + '°':>7}" for span in SPANS)
    lines = [header, "-" * len(header)]
    for name in METHODS:
        for noise in NOISES:
            cells = []
            for span in SPANS:
                errs = [e for scale in SCALES for e in table[span, scale, noise][name]]
                cells.append(f"{sum(e > MISS for e in errs)}/{sum(e > FAR for e in errs)}")
            lines.append(f"{name:<10} {noise * 100:>4g}% " + " ".join(f"{c:>7}" for c in cells))
    return lines


def lsq_lines():
    """Plain fit_lsq (L-BFGS): how many arcs of every noise level (out of
    CLOUDS * len(NOISES)) it leaves at the centroid, and how many it sends
    more than FAR radii away, by span and scale."""
    header = f"{'span':>4} " + " ".join(f"{s:>9g}" for s in SCALES)
    lines = [header, "-" * len(header)]
    for span in SPANS:
        cells = []
        for scale in SCALES:
            stuck = far = 0
            for noise in NOISES:
                seed = next(k for s, c, e, k in cases() if (s, c, e) == (span, scale, noise))
                for xs, ys, cx, cy, r in arcs(span, scale, noise, seed):
                    fx, fy = curvalo.fit_lsq(xs, ys)
                    gx, gy = curvalo.fit_geometrical(xs, ys)
                    stuck += math.hypot(fx - gx, fy - gy) <= 1e-9 * r
                    far += not math.hypot(fx - cx, fy - cy) <= FAR * r
            cells.append(f"{stuck}/{far}")
        lines.append(f"{span:>3}° " + " ".join(f"{c:>9}" for c in cells))
    return lines


def spread_lines():
    """Misses of fit_lsq_scaled out of CLOUDS by the spread it scales to (scale 1)."""
    header = f"{'span':>4} {'noise':>5} " + " ".join(f"{s:>6g}" for s in SPREADS)
    lines = [header, "-" * len(header)]
    for k, span in enumerate(SPANS):
        for j, noise in enumerate(NOISES):
            clouds = arcs(span, 1.0, noise, seed=1000 + 10 * k + j)
            counts = []
            for spread in SPREADS:
                fit = lambda xs, ys, s=spread: fit_lsq_scaled(xs, ys, spread=s)  # noqa: E731
                counts.append(sum(e > MISS for e in errors(fit, clouds)))
            lines.append(f"{span:>3}° {noise * 100:>4g}% " + " ".join(f"{c:>6}" for c in counts))
    return lines


def main():
    table = measure()
    print(
        f"Median centre error / radius over {CLOUDS} arcs of {POINTS} points "
        "(radius 2 * scale, noise: its standard deviation / radius)"
    )
    for line in accuracy_lines(table):
        print(line)
    print("L-BFGS 1, L-BFGS 1e3: fit_lsq_scaled to a spread of 1 and of 1e3;")
    print("N-M: Nelder-Mead; N-M 1: Nelder-Mead scaled to a spread of 1;")
    print("hyper, geometric: curvalo_fit.fit_circle with that method")
    print()
    print(
        f"Misses / far misses (centre error above {MISS} / {FAR:g} radii) out of {CLOUDS * len(SCALES)}: "
        f"{CLOUDS} arcs at each scale"
    )
    for line in miss_lines(table):
        print(line)
    print()
    print(
        f"fit_lsq (L-BFGS) as given: arcs left at the centroid (within 1e-9 r) / sent more than {FAR:g} r away, "
        f"out of {CLOUDS * len(NOISES)}: {CLOUDS} arcs at each noise level"
    )
    for line in lsq_lines():
        print(line)
    print()
    print(f"fit_lsq_scaled by the spread it scales to: misses out of {CLOUDS} (scale 1)")
    for line in spread_lines():
        print(line)
    print()
    xs, ys = [0.0, 1.0, 2.0], [1.0, 0.0, 1.0]
    print("The circle through (0, 1), (1, 0), (2, 1), centre (1, 1):")
    for name in ("L-BFGS", "L-BFGS 1", "Taubin"):
        cx, cy = METHODS[name](xs, ys)
        print(f"  {name:<10} [{cx!r}, {cy!r}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
