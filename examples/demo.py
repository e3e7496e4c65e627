"""curvalo demo: fits a circle centre to a noisy arc with every method, tests
a few ellipse pairs for overlap, and draws both to a PNG."""

import math
import os
import random
import sys

import curvalo

TRUE_CENTRE = (3.0, -1.5)
RADIUS = 4.0


def sample_arc(n=40, noise=0.05, seed=7):
    """Points on a 200-degree arc of a known circle, with Gaussian noise."""
    rng = random.Random(seed)
    xs, ys = [], []
    for i in range(n):
        t = math.radians(-20 + 200 * i / (n - 1))
        r = RADIUS + rng.gauss(0.0, noise)
        xs.append(TRUE_CENTRE[0] + r * math.cos(t))
        ys.append(TRUE_CENTRE[1] + r * math.sin(t))
    return xs, ys


def circle_fits(xs, ys):
    nelder_mead = curvalo.FitCircleParams()
    nelder_mead.method = "nelder_mead"
    return [
        ("centroid (fit_geometrical)", curvalo.fit_geometrical(xs, ys)),
        ("least squares, L-BFGS", curvalo.fit_lsq(xs, ys)),
        ("least squares, Nelder-Mead", curvalo.fit_lsq(xs, ys, nelder_mead)),
        ("Taubin SVD", curvalo.taubin_svd(xs, ys)),
    ]


ELLIPSE_PAIRS = [
    ("touching", (0, 0, 2, 1, 0), (4, 0, 2, 1, 0)),
    ("overlapping", (0, 0, 2, 1, 0), (3, 0, 2, 1, 0)),
    ("separate", (0, 0, 2, 1, 0), (5, 0, 2, 1, 0)),
    ("rotated, touching", (0, 0, 2, 1, 0), (0, 3, 2, 1, math.pi / 2)),
    ("circle inside circle", (0, 0, 1, 1, 0), (0.5, 0, 5, 5, 0)),
]


def print_table(title, header, rows):
    widths = [max(len(str(r[i])) for r in [header, *rows]) for i in range(len(header))]
    print(title)
    line = "  ".join(f"{h:<{w}}" for h, w in zip(header, widths))
    print(line)
    print("-" * len(line))
    for row in rows:
        print("  ".join(f"{str(c):<{w}}" for c, w in zip(row, widths)))
    print()


def draw(xs, ys, fits, pairs, path):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.patches import Ellipse
    except ImportError:
        print("matplotlib is not installed: no picture (pip install 'curvalo[demo]')")
        return None

    fig, (left, right) = plt.subplots(1, 2, figsize=(12, 5.5))
    left.scatter(xs, ys, s=12, color="0.4", label="noisy arc")
    margin = 1.0
    x_lo, x_hi = min(xs) - margin, max(xs) + margin
    y_lo, y_hi = min(ys) - margin, max(ys) + margin
    markers = ["o", "s", "^", "D"]
    for (name, (cx, cy)), marker in zip(fits, markers):
        if x_lo <= cx <= x_hi and y_lo <= cy <= y_hi:
            left.scatter([cx], [cy], marker=marker, s=60, label=name)
        else:
            left.scatter([], [], marker=marker, s=60, label=f"{name} (off the plot)")
    left.scatter([TRUE_CENTRE[0]], [TRUE_CENTRE[1]], marker="+", s=150, color="k", label="true centre")
    left.set_xlim(x_lo, x_hi)
    left.set_ylim(y_lo, y_hi)
    left.set_aspect("equal")
    left.set_title("Circle-centre fits")
    left.legend(fontsize=8, loc="center")

    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for row, (name, a, b, k) in enumerate(pairs):
        dy = -7.0 * row
        colour = colours[row % len(colours)]
        for x, y, major, minor, angle in (a, b):
            right.add_patch(
                Ellipse((x, y + dy), 2 * major, 2 * minor, angle=math.degrees(angle), fill=False, color=colour)
            )
        right.text(7.5, dy, f"{name}\nK = {k:.4g}", va="center", fontsize=8)
    right.set_xlim(-6, 12)
    right.set_ylim(-7.0 * len(pairs) + 1, 6)
    right.set_aspect("equal")
    right.set_title("Ellipse overlap (K < 0: disjoint)")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


def main():
    xs, ys = sample_arc()
    fits = circle_fits(xs, ys)
    rows = []
    for name, (cx, cy) in fits:
        error = math.hypot(cx - TRUE_CENTRE[0], cy - TRUE_CENTRE[1])
        rows.append((name, f"{cx:.6f}", f"{cy:.6f}", f"{error:.2e}"))
    print_table(
        f"Circle-centre fits on a noisy 200-degree arc ({len(xs)} points, true centre {TRUE_CENTRE})",
        ("method", "cx", "cy", "distance to true centre"),
        rows,
    )
    print(
        "Nelder-Mead sizes its starting simplex from the spread statistic at the centroid;\n"
        "on a partial arc that simplex can start far out and walk away from the centre.\n"
        "L-BFGS (the default method) or Taubin's fit are the better choices there.\n"
    )

    pairs = []
    for name, a, b in ELLIPSE_PAIRS:
        k = curvalo.check_ellipsoid_intersection(curvalo.Ellipsoid(*a), curvalo.Ellipsoid(*b))
        pairs.append((name, a, b, k))
    print_table(
        "Ellipse overlap parameter K (K < 0: disjoint, 0: touching, > 0: overlapping)",
        ("pair", "ellipse A", "ellipse B", "K"),
        [(n, a, tuple(round(v, 3) for v in b), f"{k:.6g}") for n, a, b, k in pairs],
    )

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.png")
    path = draw(xs, ys, fits, pairs, out)
    if path:
        print(f"picture written to {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
