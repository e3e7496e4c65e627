"""How often each circle fit misses the centre of a noisy arc, by arc span and
noise: prints the table and draws examples/robustness.png (or the PNG file
named as the first argument); the site's gallery draws the same figure.

A cloud is 40 points at random angles on an arc of a circle of radius 4 whose
centre and starting angle are random, with Gaussian noise of the given
standard deviation added to each coordinate. A fit misses when its centre lies
more than 0.5 from the true one. Every cell uses its own seed, so the table is
the same on every run and every machine.
"""

import math
import os
import random
import sys

import curvalo

SPANS = (60, 90, 180, 270, 360)  # degrees
NOISES = (0.01, 0.05, 0.2)
CLOUDS = 100
POINTS = 40
RADIUS = 4.0
MISS = 0.5


def cloud(rng, span_degrees, noise):
    cx, cy = rng.uniform(-10.0, 10.0), rng.uniform(-10.0, 10.0)
    start = rng.uniform(0.0, 2.0 * math.pi)
    span = math.radians(span_degrees)
    xs, ys = [], []
    for _ in range(POINTS):
        t = start + rng.uniform(0.0, span)
        xs.append(cx + RADIUS * math.cos(t) + rng.gauss(0.0, noise))
        ys.append(cy + RADIUS * math.sin(t) + rng.gauss(0.0, noise))
    return (cx, cy), xs, ys


def nelder_mead(xs, ys):
    p = curvalo.FitCircleParams()
    p.method = "nelder_mead"
    return curvalo.fit_lsq(xs, ys, p)


def nelder_mead_unit_scale(xs, ys):
    """Nelder-Mead on the cloud moved to the origin and scaled to unit size,
    the centre mapped back afterwards."""
    mx, my = math.fsum(xs) / len(xs), math.fsum(ys) / len(ys)
    scale = math.sqrt(math.fsum((x - mx) ** 2 + (y - my) ** 2 for x, y in zip(xs, ys)) / len(xs))
    cx, cy = nelder_mead([(x - mx) / scale for x in xs], [(y - my) / scale for y in ys])
    return [mx + cx * scale, my + cy * scale]


METHODS = {
    "Nelder-Mead": nelder_mead,
    "Nelder-Mead, unit scale": nelder_mead_unit_scale,
    "L-BFGS": curvalo.fit_lsq,
    "Taubin": curvalo.taubin_svd,
}


def miss_counts():
    """{(method, noise, span): misses out of CLOUDS}"""
    counts = {}
    for noise in NOISES:
        for span in SPANS:
            rng = random.Random(f"{span}/{noise}")
            clouds = [cloud(rng, span, noise) for _ in range(CLOUDS)]
            for name, fit in METHODS.items():
                misses = 0
                for (tx, ty), xs, ys in clouds:
                    cx, cy = fit(xs, ys)
                    # A NaN distance counts as a miss too.
                    if not math.hypot(cx - tx, cy - ty) <= MISS:
                        misses += 1
                counts[name, noise, span] = misses
    return counts


def print_table(counts):
    print(
        f"Misses out of {CLOUDS} clouds ({POINTS} points, radius {RADIUS:g}, "
        f"a miss is a centre more than {MISS:g} from the truth)"
    )
    head = f"{'method':<24} {'noise':>5}  " + "  ".join(f"{s:>4}°" for s in SPANS)
    print(head)
    print("-" * len(head))
    for name in METHODS:
        for noise in NOISES:
            cells = "  ".join(f"{counts[name, noise, s]:>5}" for s in SPANS)
            print(f"{name:<24} {noise:>5g}  {cells}")
    print()


def figure(counts):
    """The miss rates, one panel per noise level, as a matplotlib figure."""
    import matplotlib.pyplot as plt

    styles = {
        "Nelder-Mead": ("o", "-"),
        "Nelder-Mead, unit scale": ("v", ":"),
        "L-BFGS": ("s", "--"),
        "Taubin": ("^", "-."),
    }
    fig, axes = plt.subplots(1, len(NOISES), figsize=(13, 4.2), sharey=True)
    for ax, noise in zip(axes, NOISES):
        for i, name in enumerate(METHODS):
            marker, line = styles[name]
            rates = [100.0 * counts[name, noise, s] / CLOUDS for s in SPANS]
            # Each method a few degrees aside, so that equal rates stay visible.
            shift = 4.0 * (i - (len(METHODS) - 1) / 2)
            ax.plot([s + shift for s in SPANS], rates, marker=marker, linestyle=line, label=name)
        ax.set_title(f"noise σ = {noise:g} (radius {RADIUS:g})")
        ax.set_xlabel("arc span (degrees)")
        ax.set_xticks(SPANS)
        ax.set_ylim(-3, 103)
        ax.grid(alpha=0.3)
    axes[0].set_ylabel(f"miss rate (%): centre off by more than {MISS:g}")
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=len(METHODS), frameon=False)
    fig.suptitle(f"Circle-centre misses over {CLOUDS} random {POINTS}-point arcs per cell")
    fig.tight_layout(rect=(0, 0.08, 1, 1))
    return fig


def draw(counts, path):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no picture (pip install 'curvalo[demo]')")
        return None

    fig = figure(counts)
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


def main(argv):
    counts = miss_counts()
    print_table(counts)
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "robustness.png")
    path = draw(counts, argv[0] if argv else default)
    if path:
        print(f"picture written to {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
