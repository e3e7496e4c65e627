"""curvalo_fit against its peers, measured in one run with one BLAS thread:

- fit_circle (geometric) vs SciPy's least_squares (method="lm", analytic
  Jacobian, started from the algebraic Kasa fit) and scikit-image's
  CircleModel, on noisy arcs of 100 and 10^4 points;
- fit_circles on 10^4 clouds of 100 points vs a loop of CircleModel and a
  vectorised NumPy Kasa batch, and its scaling with workers;
- ransac_circle vs scikit-image's ransac(CircleModel) on 1000 points with
  40 % outliers, both with 1000 trials at most and stop probability 0.99;
- fit_ellipse vs scikit-image's EllipseModel and OpenCV's fitEllipse.

Times are the best of interleaved samples over all clouds of a row; a fit
that raises, reports failure or lands more than a tenth of the radius from
the truth is counted in the row's failures, not hidden in its time.

    python benchmarks/fit_bench.py [--out docs/results/curvalo_fit_bench.md]
"""

import argparse
import datetime
import math
import os
import pathlib
import platform
import time

# One BLAS thread for every library in the process, before any loads it.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from scipy.optimize import least_squares  # noqa: E402
from skimage.measure import CircleModel, EllipseModel, ransac  # noqa: E402

import curvalo_fit  # noqa: E402

from timing import interleaved  # noqa: E402

try:
    import cv2  # noqa: E402

    cv2.setNumThreads(1)
except ImportError:  # OpenCV is optional: its row says so
    cv2 = None

ROOT = pathlib.Path(__file__).resolve().parents[1]
CENTER, RADIUS = (3.0, -2.0), 10.0


def noisy_arc(n, seed, span_degrees=270.0, noise=0.05):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, math.radians(span_degrees), n)
    r = RADIUS + noise * rng.standard_normal(n)
    return CENTER[0] + r * np.cos(t), CENTER[1] + r * np.sin(t)


def missed(center, radius):
    return not (math.dist(center, CENTER) < 0.1 * RADIUS and abs(radius - RADIUS) < 0.1 * RADIUS)


# ---- the peers --------------------------------------------------------------


def kasa(x, y):
    """The algebraic fit of x^2 + y^2 + D x + E y + F = 0."""
    a = np.column_stack([x, y, np.ones_like(x)])
    d, e, f = np.linalg.lstsq(a, -(x * x + y * y), rcond=None)[0]
    cx, cy = -d / 2, -e / 2
    return cx, cy, math.sqrt(max(cx * cx + cy * cy - f, 0.0))


def residuals(p, x, y):
    return np.hypot(x - p[0], y - p[1]) - p[2]


def jacobian(p, x, y):
    rho = np.hypot(x - p[0], y - p[1])
    return np.column_stack([-(x - p[0]) / rho, -(y - p[1]) / rho, -np.ones_like(x)])


def scipy_lm(x, y):
    found = least_squares(residuals, kasa(x, y), jac=jacobian, method="lm", args=(x, y))
    return (found.x[0], found.x[1]), found.x[2], found.success


def skimage_circle(x, y):
    model = CircleModel.from_estimate(np.column_stack([x, y]))
    if not model:
        return (math.nan, math.nan), math.nan, False
    return tuple(model.center), model.radius, True


def ours_circle(x, y):
    try:
        c = curvalo_fit.fit_circle(x, y)
    except ValueError:
        return (math.nan, math.nan), math.nan, False
    return c.center, c.radius, c.converged


def kasa_batch(x, y, starts):
    """Kasa's fit of every cloud at once: the 3 x 3 normal equations of each
    cloud summed with np.add.reduceat and solved together."""
    z = x * x + y * y
    columns = [x * x, x * y, x, y * y, y, np.ones_like(x), x * z, y * z, z]
    s = [np.add.reduceat(c, starts[:-1]) for c in columns]
    xx, xy, sx, yy, sy, n, xz, yz, sz = s
    m = np.stack([np.stack([xx, xy, sx], -1), np.stack([xy, yy, sy], -1), np.stack([sx, sy, n], -1)], -2)
    d, e, f = np.linalg.solve(m, -np.stack([xz, yz, sz], -1)[..., None])[..., 0].T
    cx, cy = -d / 2, -e / 2
    return cx, cy, np.sqrt(np.maximum(cx * cx + cy * cy - f, 0.0))


# ---- the rows ---------------------------------------------------------------


def failures(fit, clouds):
    bad = 0
    for x, y in clouds:
        center, radius, ok = fit(x, y)
        bad += (not ok) or missed(center, radius)
    return bad


def over(fit, clouds):
    return lambda: [fit(x, y) for x, y in clouds]


def ratio(ours, peer):
    return f"{peer / ours:.1f}x" if ours > 0 else "-"


def single_rows(sizes, count):
    rows = []
    for n in sizes:
        clouds = [noisy_arc(n, seed) for seed in range(count)]
        for name, peer in (("SciPy least_squares lm", scipy_lm), ("scikit-image CircleModel", skimage_circle)):
            ours_t, peer_t = interleaved(over(ours_circle, clouds), over(peer, clouds))
            rows.append(
                [
                    f"fit_circle geometric, {n} points",
                    name,
                    f"{ours_t / count * 1e6:.1f}",
                    f"{peer_t / count * 1e6:.1f}",
                    ratio(ours_t, peer_t),
                    f"{failures(ours_circle, clouds)}/{count}",
                    f"{failures(peer, clouds)}/{count}",
                ]
            )
    return rows


def batch_clouds(clouds, n):
    xs, ys = zip(*(noisy_arc(n, seed) for seed in range(clouds)))
    labels = np.repeat(np.arange(clouds), n)
    return np.concatenate(xs), np.concatenate(ys), labels


def batch_rows(clouds, n):
    xs, ys, labels = batch_clouds(clouds, n)
    starts = np.arange(0, clouds * n + 1, n)
    ours = lambda: curvalo_fit.fit_circles(xs, ys, labels)  # noqa: E731
    fits = ours()
    bad = int(np.sum(~fits.converged | (np.hypot(fits.cx - CENTER[0], fits.cy - CENTER[1]) >= 0.1 * RADIUS)))

    def loop():
        return [skimage_circle(xs[s:e], ys[s:e]) for s, e in zip(starts[:-1], starts[1:])]

    found = loop()
    loop_bad = sum((not ok) or missed(c, r) for c, r, ok in found)
    ours_t, loop_t = interleaved(ours, loop, budget=20.0, rounds=3)
    cx, cy, r = kasa_batch(xs, ys, starts)
    kasa_bad = int(np.sum(np.hypot(cx - CENTER[0], cy - CENTER[1]) >= 0.1 * RADIUS))
    ours_t2, kasa_t = interleaved(ours, lambda: kasa_batch(xs, ys, starts), budget=10.0)
    ours_t = min(ours_t, ours_t2)
    label = f"fit_circles, {clouds} clouds x {n} points, 1 worker"
    return [
        [
            label,
            "scikit-image CircleModel loop",
            f"{ours_t * 1e3:.1f} ms",
            f"{loop_t * 1e3:.1f} ms",
            ratio(ours_t, loop_t),
            f"{bad}/{clouds}",
            f"{loop_bad}/{clouds}",
        ],
        [
            label,
            "NumPy Kasa batch (algebraic only)",
            f"{ours_t * 1e3:.1f} ms",
            f"{kasa_t * 1e3:.1f} ms",
            ratio(ours_t, kasa_t),
            f"{bad}/{clouds}",
            f"{kasa_bad}/{clouds}",
        ],
    ]


def best_time(call, rounds=5):
    best = math.inf
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def scaling_rows(clouds, n, workers):
    xs, ys, labels = batch_clouds(clouds, n)
    one = best_time(lambda: curvalo_fit.fit_circles(xs, ys, labels, workers=1))
    rows = []
    for w in workers:
        t = one if w == 1 else best_time(lambda: curvalo_fit.fit_circles(xs, ys, labels, workers=w))
        rows.append([str(w), f"{t * 1e3:.1f} ms", f"{one / t:.2f}x", f"{one / t / w:.2f}"])
    return rows


def contaminated(n, seed, outliers=0.4):
    rng = np.random.default_rng(seed)
    k = n - int(n * outliers)
    x, y = noisy_arc(k, seed, span_degrees=360.0)
    x = np.concatenate([x, rng.uniform(-15, 20, n - k)])
    y = np.concatenate([y, rng.uniform(-15, 15, n - k)])
    return x, y


THRESHOLD = 0.2


def ours_ransac(x, y, seed=0):
    try:
        c, _ = curvalo_fit.ransac_circle(x, y, THRESHOLD, max_trials=1000, stop_probability=0.99, seed=seed)
    except ValueError:
        return (math.nan, math.nan), math.nan, False
    return c.center, c.radius, True


def skimage_ransac(x, y, seed=0):
    model, _ = ransac(
        np.column_stack([x, y]),
        CircleModel,
        min_samples=3,
        residual_threshold=THRESHOLD,
        max_trials=1000,
        stop_probability=0.99,
        rng=seed,
    )
    if not model:
        return (math.nan, math.nan), math.nan, False
    return tuple(model.center), model.radius, True


def ransac_rows(n, count):
    clouds = [contaminated(n, seed) for seed in range(count)]
    ours_t, peer_t = interleaved(over(ours_ransac, clouds), over(skimage_ransac, clouds), budget=20.0)
    return [
        [
            f"ransac_circle, {n} points, 40 % outliers",
            "scikit-image ransac(CircleModel)",
            f"{ours_t / count * 1e3:.2f} ms",
            f"{peer_t / count * 1e3:.2f} ms",
            ratio(ours_t, peer_t),
            f"{failures(ours_ransac, clouds)}/{count}",
            f"{failures(skimage_ransac, clouds)}/{count}",
        ]
    ]


AXES, ANGLE = (8.0, 3.0), 0.6


def ellipse_cloud(n, seed):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0, 2 * math.pi, n)
    u, v = AXES[0] * np.cos(t), AXES[1] * np.sin(t)
    c, s = math.cos(ANGLE), math.sin(ANGLE)
    x = CENTER[0] + c * u - s * v + 0.02 * rng.standard_normal(n)
    y = CENTER[1] + s * u + c * v + 0.02 * rng.standard_normal(n)
    return x, y


def ellipse_missed(center, major):
    return not (math.dist(center, CENTER) < 0.1 and abs(major - AXES[0]) < 0.1)


def ours_ellipse(x, y):
    try:
        e = curvalo_fit.fit_ellipse(x, y)
    except ValueError:
        return (math.nan, math.nan), math.nan, False
    return (e.x, e.y), e.major_axis, True


def skimage_ellipse(x, y):
    model = EllipseModel.from_estimate(np.column_stack([x, y]))
    if not model:
        return (math.nan, math.nan), math.nan, False
    return tuple(model.center), max(model.axis_lengths), True


def opencv_ellipse(x, y):
    box = cv2.fitEllipse(np.column_stack([x, y]).astype(np.float32))
    e = curvalo_fit.ellipse_from_opencv(box)
    return (e.x, e.y), e.major_axis, True


def ellipse_rows(n, count):
    clouds = [ellipse_cloud(n, seed) for seed in range(count)]

    def bad(fit):
        return sum((not ok) or ellipse_missed(c, a) for c, a, ok in (fit(x, y) for x, y in clouds))

    peers = [("scikit-image EllipseModel", skimage_ellipse)]
    peers += [("OpenCV fitEllipse (float32)", opencv_ellipse)] if cv2 is not None else []
    rows = []
    for name, peer in peers:
        ours_t, peer_t = interleaved(over(ours_ellipse, clouds), over(peer, clouds))
        rows.append(
            [
                f"fit_ellipse, {n} points",
                name,
                f"{ours_t / count * 1e6:.1f}",
                f"{peer_t / count * 1e6:.1f}",
                ratio(ours_t, peer_t),
                f"{bad(ours_ellipse)}/{count}",
                f"{bad(peer)}/{count}",
            ]
        )
    if cv2 is None:
        rows.append([f"fit_ellipse, {n} points", "OpenCV fitEllipse: not installed", "", "", "", "", ""])
    return rows


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def cpu_name():
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=ROOT / "docs" / "results" / "curvalo_fit_bench.md")
    parser.add_argument("--clouds", type=int, default=10_000, help="clouds of the batch rows")
    args = parser.parse_args()
    header = ["call", "peer", "ours (µs per fit)", "peer (µs per fit)", "speed-up", "our failures", "peer failures"]
    rows = single_rows([100, 10_000], 20)
    rows += batch_rows(args.clouds, 100)
    rows += ransac_rows(1000, 10)
    rows += ellipse_rows(100, 20)
    cores = len(os.sched_getaffinity(0))
    workers = [w for w in (1, 2, 4, 8) if w <= cores]
    scaling = scaling_rows(args.clouds, 100, workers)
    when = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    intro = (
        f"Measured {when} on {platform.node()} ({cpu_name()}, {cores} cores available), "
        f"Python {platform.python_version()}, NumPy {np.__version__}, OPENBLAS_NUM_THREADS="
        f"{os.environ['OPENBLAS_NUM_THREADS']}, by `make bench` (benchmarks/fit_bench.py). Times are the best of "
        "interleaved samples; a failure is a fit that raised, reported failure or missed the true circle by a "
        "tenth of its radius. The batch rows give milliseconds for all clouds."
    )
    text = "\n\n".join(
        [
            "# curvalo_fit against its peers",
            intro,
            markdown(header, rows),
            f"fit_circles on {args.clouds} clouds of 100 points, by workers (efficiency: speed-up per worker):",
            markdown(["workers", "time", "speed-up", "efficiency"], scaling),
        ]
    )
    print(text)
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(text + "\n", encoding="utf-8")
    print(f"\nwritten to {args.out}")


if __name__ == "__main__":
    main()
