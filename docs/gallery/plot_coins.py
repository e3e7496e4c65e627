"""
Circles over an image
=====================

The edge points of scikit-image's ``coins`` image, one cloud per coin, and
the centre of each coin by :func:`curvalo.taubin_svd` and by
:func:`curvalo.fit_lsq` on the points scaled to a spread of 1 (the user
guide's recipe, ``fit_lsq_scaled`` of ``examples/accuracy.py``). The radius
is the mean distance of the points from Taubin's centre.
"""

import math

import matplotlib.pyplot as plt
import provenance
from accuracy import fit_lsq_scaled
from skimage import data, feature, measure

import curvalo

image = data.coins()
# Canny's edges, and each connected piece of them a cloud: a coin's rim is
# one piece; specks of fewer than 60 points are left out.
edges = feature.canny(image, sigma=3)
clouds = [r.coords for r in measure.regionprops(measure.label(edges, connectivity=2)) if r.area >= 60]

fits = []
for coords in clouds:
    ys = [float(row) for row, _ in coords]
    xs = [float(column) for _, column in coords]
    cx, cy = curvalo.taubin_svd(xs, ys)
    radius = math.fsum(math.hypot(x - cx, y - cy) for x, y in zip(xs, ys)) / len(xs)
    fits.append((xs, ys, (cx, cy), fit_lsq_scaled(xs, ys), radius))

# %%
# The fits drawn over the image: the edge points in yellow, Taubin's circle
# in red with its centre as a cross, the scaled ``fit_lsq`` centre as a ring.

fig, ax = plt.subplots(figsize=(8, 6.6), layout="constrained")
ax.imshow(image, cmap="gray")
for xs, ys, (cx, cy), (lx, ly), radius in fits:
    ax.plot(xs, ys, ",", color="yellow")
    ax.add_patch(plt.Circle((cx, cy), radius, fill=False, color="red", linewidth=1.2))
    ax.plot(cx, cy, "+", color="red", markersize=9)
    ax.plot(lx, ly, "o", markerfacecolor="none", markeredgecolor="cyan", markersize=7)
ax.set_title(f"{len(fits)} coins: taubin_svd (+, circle) and scaled fit_lsq (o)")
ax.set_axis_off()
provenance.sign(fig)

# %%
# How far the two centres lie apart, in pixels:

gaps = sorted(math.hypot(t[0] - s[0], t[1] - s[1]) for _, _, t, s, _ in fits)
print(f"{len(fits)} coins; centres apart by {gaps[0]:.2g} to {gaps[-1]:.2g} px, median {gaps[len(gaps) // 2]:.2g} px")
