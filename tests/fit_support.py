"""Points on known circles and ellipses for the curvalo_fit tests: truth by
construction."""

import numpy as np


def arc(n, center=(1.5, -2.0), radius=3.0, span_degrees=360.0, start_degrees=10.0, noise=0.0, seed=0):
    """n points on an arc of the circle (a full circle without a repeated
    end point), with Gaussian noise of `noise` along the radius."""
    rng = np.random.default_rng(seed)
    span = np.radians(span_degrees)
    steps = np.arange(n) / (n if span_degrees >= 360.0 else n - 1)
    t = np.radians(start_degrees) + span * steps
    r = radius + noise * rng.standard_normal(n)
    return center[0] + r * np.cos(t), center[1] + r * np.sin(t)


def ellipse_points(n, center, major, minor, angle, noise=0.0, seed=0):
    rng = np.random.default_rng(seed)
    t = 2 * np.pi * np.arange(n) / n
    u, v = major * np.cos(t), minor * np.sin(t)
    c, s = np.cos(angle), np.sin(angle)
    xs = center[0] + c * u - s * v + noise * rng.standard_normal(n)
    ys = center[1] + s * u + c * v + noise * rng.standard_normal(n)
    return xs, ys


def bits(*arrays):
    """The bytes of float arrays, NaN included: equal bytes are equal bits."""
    return [np.ascontiguousarray(a, dtype=np.float64).tobytes() for a in arrays]
