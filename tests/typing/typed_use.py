# pyright: strict
"""Typed use of every function and class: type checkers in strict mode
accept it as it stands."""

import numpy as np

import curvalo

xs: list[float] = [0.0, 4.0, 2.0, 2.0]
ys = (0.0, 0.0, 2.0, -2.0)
centre: list[float] = curvalo.fit_geometrical(xs, ys)
centre = curvalo.taubin_svd(range(4), np.array(ys))
centre = curvalo.fit_lsq(xs=b"\x00\x04\x02\x02", ys=ys, circle_parameters=None)

params = curvalo.FitCircleParams()
params.method = "lbfgs"
params.method = "nelder_mead"
params.precision = 1
params.n_vertices = 4
params.max_iters = 500
method: str = params.method
iterations: int = params.max_iters
centre = curvalo.fit_lsq(xs, ys, params)

a = curvalo.Ellipsoid(0.0, 0.0, 2.0, 1.0, 0.0)
b = curvalo.Ellipsoid(x=4, y=0, major_axis=2, minor_axis=1, angle=0.25)
a.angle = b.angle + 1
settings = curvalo.EllipsoidIntersectionParameters()
settings.tolerance = 1e-6
settings.max_iters = 10
k: float = curvalo.check_ellipsoid_intersection(a, b, settings)
k = curvalo.check_ellipsoid_intersection(ellipse_a=a, ellipse_b=b, parameters=None)
