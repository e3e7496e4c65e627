# pyright: strict
"""Typed use of curvalo_fit: type checkers in strict mode accept it as it
stands."""

import numpy as np
import numpy.typing as npt

import curvalo
import curvalo_fit

xs = np.array([0.0, 2.0, 1.0, 1.0])
ys = [1.0, 1.0, 0.0, 2.0]
circle: curvalo_fit.Circle = curvalo_fit.fit_circle(xs, ys, method="hyper")
center: tuple[float, float] = circle.center
errors: tuple[float, float, float] = curvalo_fit.fit_circle(np.column_stack([xs, ys])).stderr
converged: bool = circle.converged and circle.iterations >= 0 and circle.rms >= 0 and circle.radius > 0

fits: curvalo_fit.CircleFits = curvalo_fit.fit_circles(xs, ys, [1, 1, 1, 1], None, workers=-1)
radii: npt.NDArray[np.float64] = fits.radius
count: int = len(fits)

found, inliers = curvalo_fit.ransac_circle(xs, ys, 0.1, max_trials=10, stop_probability=0.9, seed=3)
mask: npt.NDArray[np.bool_] = inliers

ellipse: curvalo.Ellipsoid = curvalo_fit.fit_ellipse([0.0, 1.0, 2.0, 1.0, 0.5], [1.0, 0.0, 1.0, 2.0, 1.8])
box: tuple[tuple[float, float], tuple[float, float], float] = curvalo_fit.ellipse_to_opencv(ellipse)
ellipse = curvalo_fit.ellipse_from_opencv(box)
