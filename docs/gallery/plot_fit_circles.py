"""
Many circles over an image with curvalo_fit
===========================================

The figure of the chapter on ``curvalo_fit``: the Canny edges of
scikit-image's ``coins`` image, one cloud per edge of 100 points or more,
and the circle :func:`curvalo_fit.fit_circles` fits to each, drawn over the
image by ``examples/fitting_figure.py``.
"""

import fitting_figure
import provenance

fig, fits = fitting_figure.figure()
provenance.sign(fig)

# %%
# The fits, as the chapter's worked example prints them:

print(len(fits), "coins; radii", fits.radius.min().round(1), "to", fits.radius.max().round(1), "px")
print("largest rms", fits.rms.max().round(2), "px; all converged:", fits.converged.all())
