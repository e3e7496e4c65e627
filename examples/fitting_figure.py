"""Draws the figure of curvalo_fit's chapter: the coins of scikit-image's
data.coins(), their Canny edges, and the circle curvalo_fit.fit_circles
fits to each edge of 100 points or more, over the image. The site's gallery
draws it at every build (docs/gallery/plot_fit_circles.py); run as a
script, it writes the figure to a file:

    python examples/fitting_figure.py [fitting.png]

Needs scikit-image and matplotlib (`make demo` installs matplotlib).
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from skimage import data, feature, measure  # noqa: E402

import curvalo_fit  # noqa: E402


def coin_circles():
    """The image, the edge points and the fits of the edges that have 100
    points or more: what the chapter's worked example computes."""
    image = data.coins()
    edges = measure.label(feature.canny(image, sigma=3), connectivity=2)
    ys, xs = np.nonzero(edges)
    labels = edges[ys, xs]
    large = np.bincount(labels)[labels] >= 100
    return image, xs[large], ys[large], curvalo_fit.fit_circles(xs[large], ys[large], labels[large])


def figure():
    """The circles over the image, as a matplotlib figure, and the fits."""
    image, xs, ys, fits = coin_circles()
    fig, axes = plt.subplots(figsize=(7.7, 6.1), dpi=100, layout="constrained")
    axes.imshow(image, cmap="gray")
    axes.plot(xs, ys, ",", color="#ffd000")
    t = np.linspace(0, 2 * np.pi, 200)
    for cx, cy, r in zip(fits.cx, fits.cy, fits.radius):
        axes.plot(cx + r * np.cos(t), cy + r * np.sin(t), color="#e0306a", linewidth=1.2)
        axes.plot(cx, cy, "+", color="#e0306a")
    axes.set_title(f"data.coins(): {len(fits)} circles fitted to their Canny edges by fit_circles")
    axes.set_axis_off()
    return fig, fits


def main(argv):
    out = argv[1] if len(argv) > 1 else "fitting.png"
    fig, _ = figure()
    fig.savefig(out)
    print(f"wrote {out}")


if __name__ == "__main__":
    main(sys.argv)
