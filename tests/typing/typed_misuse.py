# pyright: strict
"""Mistakes a type checker must flag, each on a line marked `flagged`."""

import curvalo

params = curvalo.FitCircleParams()
params.max_iters = "500"  # flagged: a str for an int
params.method = "LBFGS"  # flagged: fit_lsq knows "lbfgs" and "nelder_mead", spelt exactly
ellipse = curvalo.Ellipsoid(0.0, 0.0, 2.0, 1.0)  # flagged: angle is missing
curvalo.fit_circle([0.0, 1.0], [1.0, 0.0])  # flagged: no such function
curvalo.fit_geometrical("0.5", [1.0])  # flagged: a str is not a coordinate sequence
