# Type stubs for the compiled module, shipped as a stub-only package
# (PEP 561) in the same wheel; stubtest keeps them true to the module.
# The docstrings here are what an editor shows; the module's own __doc__
# texts are unchanged. Their >>> examples run in the test suite.
from typing import Literal, Protocol, SupportsFloat, SupportsIndex, final

__all__ = [
    "FitCircleParams",
    "taubin_svd",
    "fit_geometrical",
    "fit_lsq",
    "EllipsoidIntersectionParameters",
    "Ellipsoid",
    "check_ellipsoid_intersection",
]

# Anything the module turns into a 64-bit float: int, bool, float and
# objects with __float__ or __index__.
_Float = SupportsFloat | SupportsIndex

class _ArrayLike(Protocol):
    # NumPy arrays and other objects that export an array.
    def __array__(self) -> object: ...

class _Items(Protocol):
    # A sequence indexed by position whose items convert to floats: lists,
    # tuples, ranges, bytes. A str's items are str, so it does not fit.
    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> _Float: ...

# Point coordinates: any sequence of numbers except a str.
_Coordinates = _Items | _ArrayLike

# The optimisers fit_lsq knows, spelt exactly so; any other text fails only
# when fit_lsq runs, with InternalFailure.
_Method = Literal["lbfgs", "nelder_mead"]

@final
class FitCircleParams:
    """Settings of `fit_lsq`, made without arguments and changed by
    assignment. Values are checked only when `fit_lsq` runs. Instances
    cannot be pickled: send plain values to other processes.

    Attributes:
        method: "lbfgs" (default) or "nelder_mead".
        precision: L-BFGS line-search constant c1, in (0, 0.9); 1e-15.
        n_vertices: Nelder-Mead starting simplex size, at least 2; 10.
        max_iters: iteration cap of either method; 1000.

    Example:
        >>> params = FitCircleParams()
        >>> params.method = "nelder_mead"
        >>> params.max_iters = 500
        >>> fit_lsq([-0.5, 0.5, 0.0, 0.0], [0.0, 0.0, 0.5, -0.5], params)
        [0.0, 0.0]
    """

    def __new__(cls) -> FitCircleParams: ...
    @property
    def method(self) -> str:
        """The optimiser of `fit_lsq`: "lbfgs" (default) or "nelder_mead",
        exactly; any other text makes `fit_lsq` raise InternalFailure."""
    @method.setter
    def method(self, value: _Method, /) -> None: ...
    @property
    def precision(self) -> float:
        """L-BFGS only, and not a tolerance: the sufficient-decrease constant
        c1 of the line search, strictly between 0 and 0.9 (default 1e-15)."""
    @precision.setter
    def precision(self, value: _Float, /) -> None: ...
    @property
    def n_vertices(self) -> int:
        """Nelder-Mead only: vertices of the starting simplex (default 10; at
        least 2; -128 to 127 can be stored, others raise OverflowError)."""
    @n_vertices.setter
    def n_vertices(self, value: SupportsIndex, /) -> None: ...
    @property
    def max_iters(self) -> int:
        """Iteration cap of either method (default 1000; 0 to 2**64 - 1). With
        0, L-BFGS returns the centroid."""
    @max_iters.setter
    def max_iters(self, value: SupportsIndex, /) -> None: ...

@final
class Ellipsoid:
    """An ellipse in the plane: centre (x, y), the semi-axis `major_axis`
    along the direction `angle` (radians from the x axis), and the semi-axis
    `minor_axis` across it. Semi-axes are half-widths, not diameters; any
    float is stored, and only their squares are used. Instances cannot be
    pickled.

    Example:
        >>> e = Ellipsoid(0.0, 0.0, 2.0, 1.0, 0.0)  # spans x in [-2, 2], y in [-1, 1]
        >>> e.angle = 0.5
        >>> e.major_axis, e.angle
        (2.0, 0.5)
    """

    def __new__(cls, x: _Float, y: _Float, major_axis: _Float, minor_axis: _Float, angle: _Float) -> Ellipsoid: ...
    @property
    def x(self) -> float:
        """x coordinate of the centre."""
    @x.setter
    def x(self, value: _Float, /) -> None: ...
    @property
    def y(self) -> float:
        """y coordinate of the centre."""
    @y.setter
    def y(self, value: _Float, /) -> None: ...
    @property
    def major_axis(self) -> float:
        """Semi-axis length along (cos angle, sin angle)."""
    @major_axis.setter
    def major_axis(self, value: _Float, /) -> None: ...
    @property
    def minor_axis(self) -> float:
        """Semi-axis length along (-sin angle, cos angle)."""
    @minor_axis.setter
    def minor_axis(self, value: _Float, /) -> None: ...
    @property
    def angle(self) -> float:
        """Direction of `major_axis`, in radians from the positive x axis."""
    @angle.setter
    def angle(self, value: _Float, /) -> None: ...

@final
class EllipsoidIntersectionParameters:
    """Settings of `check_ellipsoid_intersection`. Instances cannot be
    pickled.

    Attributes:
        tolerance: relative width at which the search stops; 0.0001.
        max_iters: stored and read back, but not read by the search.

    Example:
        >>> params = EllipsoidIntersectionParameters()
        >>> params.tolerance = 1e-8
        >>> a, b = Ellipsoid(0, 0, 2, 1, 0), Ellipsoid(4, 0, 2, 1, 0)
        >>> check_ellipsoid_intersection(a, b, params)
        0.0
    """

    def __new__(cls) -> EllipsoidIntersectionParameters: ...
    @property
    def tolerance(self) -> float:
        """The search stops once its bracket is narrower than tolerance times
        the sum of its inner points (default 0.0001). Zero or negative makes
        the test raise ValueError("LSQError"); NaN runs all 100 iterations."""
    @tolerance.setter
    def tolerance(self, value: _Float, /) -> None: ...
    @property
    def max_iters(self) -> int:
        """Stored and read back (default 1000), but the search always stops
        after at most 100 iterations."""
    @max_iters.setter
    def max_iters(self, value: SupportsIndex, /) -> None: ...

def fit_geometrical(xs: _Coordinates, ys: _Coordinates) -> list[float]:
    """The centroid [mean(xs), mean(ys)] of the points, each mean over its
    own list: the circle's centre only when the points cover the whole
    circle evenly. Empty lists give nan.

    Args:
        xs, ys: x and y coordinates, any sequences of numbers but str.

    Raises:
        TypeError: a coordinate argument that is not a sequence of numbers.

    Example:
        >>> fit_geometrical([0.0, 4.0, 2.0, 2.0], [0.0, 0.0, 2.0, -2.0])
        [2.0, 0.0]
    """

def fit_lsq(xs: _Coordinates, ys: _Coordinates, circle_parameters: FitCircleParams | None = None) -> list[float]:
    """The centre [cx, cy] that minimises the spread of the point-to-centre
    distances, by L-BFGS (default) or Nelder-Mead, started at the centroid.

    Accuracy: L-BFGS starts at the centroid and its stop rules are
    absolute, so on raw coordinates it can return the centroid or a
    centre millions of radii away, without a sign: small coordinates stay
    at the centroid, large ones on arcs of 90 degrees or less run away.
    Use `taubin_svd`: it is the most accurate. Else move the points to
    their centroid, scale them to a spread (root-mean-square distance from
    it) of about 1, fit, and scale back (the recipe of the user guide's
    Accuracy section). Nelder-Mead too only scaled to unit size.

    Args:
        xs, ys: x and y coordinates, any sequences of numbers but str. Lists
            of different lengths fit the pairs they have and write a notice
            to file descriptor 2.
        circle_parameters: a FitCircleParams, or None for its defaults.

    Raises:
        TypeError: an argument of the wrong type.
        InternalFailure: an unknown method, a precision outside (0, 0.9)
            with L-BFGS, n_vertices below 2 with Nelder-Mead, or points whose
            every cost is NaN. It derives from BaseException, so
            `except Exception` does not catch it.

    Example:
        >>> fit_lsq([0.0, 4.0, 2.0, 2.0], [0.0, 0.0, 2.0, -2.0])
        [2.0, 0.0]
    """

def taubin_svd(xs: _Coordinates, ys: _Coordinates) -> list[float]:
    """The centre [cx, cy] of Taubin's algebraic circle fit, by one singular
    value decomposition: the most accurate and robust fit of the module,
    with no settings.

    Args:
        xs, ys: x and y coordinates of equal length, any sequences of
            numbers but str.

    Raises:
        TypeError: an argument of the wrong type.
        ValueError: no points.
        InternalFailure: xs and ys of different lengths. It derives from
            BaseException, so `except Exception` does not catch it.

    Example:
        >>> taubin_svd([0.0, 4.0, 2.0, 2.0], [0.0, 0.0, 2.0, -2.0])
        [2.0, 0.0]
    """

def check_ellipsoid_intersection(
    ellipse_a: Ellipsoid, ellipse_b: Ellipsoid, parameters: EllipsoidIntersectionParameters | None = None
) -> float:
    """The overlap parameter K of the Gilitschenski-Hanebeck test, minimised
    over s in (0, 1) by a golden-section search: K < 0 when the ellipses are
    disjoint, 0 when they touch, K > 0 when they overlap.

    Args:
        ellipse_a, ellipse_b: the two ellipses.
        parameters: an EllipsoidIntersectionParameters, or None for its
            defaults.

    Returns:
        K, or inf when an ellipse's matrix cannot be inverted (a semi-axis
        that is infinite or whose square overflows); a notice is then written
        to file descriptor 2 at each evaluation.

    Raises:
        TypeError: an argument of the wrong type.
        ValueError: a tolerance of zero or less.

    Example:
        >>> a = Ellipsoid(0.0, 0.0, 2.0, 1.0, 0.0)
        >>> check_ellipsoid_intersection(a, Ellipsoid(3.0, 0.0, 2.0, 1.0, 0.0))
        0.4375
        >>> check_ellipsoid_intersection(a, Ellipsoid(5.0, 0.0, 2.0, 1.0, 0.0))
        -0.5625
    """
