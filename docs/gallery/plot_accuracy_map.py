"""
Accuracy over arc span and scale
================================

The median centre error, relative to the radius, of three fits over 20
noise-free arcs of 100 points for each arc span and scale of the
coordinates: the cases of ``examples/accuracy.py``, whose table the user
guide's Accuracy section quotes. ``fit_lsq`` as given stays at the centroid
on small coordinates and runs away on large ones; scaled to a spread of 1 it
works at every scale; ``taubin_svd`` finds the centre to rounding everywhere.
"""

import statistics

import accuracy
import matplotlib.pyplot as plt
import numpy as np
import provenance
from matplotlib.colors import LogNorm

import curvalo

FITS = {
    "fit_lsq as given": curvalo.fit_lsq,
    "fit_lsq scaled to a spread of 1": accuracy.fit_lsq_scaled,
    "taubin_svd": curvalo.taubin_svd,
}
FLOOR = 1e-12  # below this the error is rounding

medians = {name: np.zeros((len(accuracy.SPANS), len(accuracy.SCALES))) for name in FITS}
for span, scale, noise, seed in accuracy.cases():
    if noise != 0.0:
        continue
    clouds = accuracy.arcs(span, scale, noise, seed)
    i, j = accuracy.SPANS.index(span), accuracy.SCALES.index(scale)
    for name, fit in FITS.items():
        medians[name][i, j] = max(statistics.median(accuracy.errors(fit, clouds)), FLOOR)

# %%
# Each cell is the median error over its 20 arcs (the palest colour: below
# 1e-12, rounding). Above 0.1 radius a fit misses.

fig, axes = plt.subplots(1, len(FITS), figsize=(13, 4.6), sharey=True, layout="constrained")
norm = LogNorm(vmin=FLOOR, vmax=1e12)
for ax, (name, table) in zip(axes, medians.items()):
    shown = ax.imshow(np.clip(table, FLOOR, 1e12), norm=norm, cmap="magma_r", aspect="auto", origin="lower")
    ax.set_title(name)
    ax.set_xticks(range(len(accuracy.SCALES)), [f"{s:g}" for s in accuracy.SCALES])
    ax.set_xlabel("scale of the coordinates")
    for (i, j), value in np.ndenumerate(table):
        label = "<1e-12" if value <= FLOOR else f"{value:.0e}"
        ax.text(j, i, label, ha="center", va="center", fontsize=7, color="white" if value > 1e-2 else "black")
axes[0].set_yticks(range(len(accuracy.SPANS)), [f"{s}°" for s in accuracy.SPANS])
axes[0].set_ylabel("arc span")
fig.colorbar(shown, ax=axes, label="median centre error / radius")
fig.suptitle("Noise-free arcs of 100 points, radius 2 × scale")
provenance.sign(fig)
