"""taubin_svd from Python: what the binding adds to the core. A result is a
new list of two floats; an empty cloud is the ValueError of its text; lists
of different lengths are an InternalFailure. The C++ tests
(tests/cpp/taubin_svd_test.cc) hold the core's tables: centres of points on
known circles, invariance under shifts and reordering, every length
mismatch, and the degenerate and non-finite clouds that give NaN without
hanging."""

import pytest

from curvalo import taubin_svd


def test_documented_example_is_exact():
    centre = taubin_svd([0.0, 4.0, 2.0, 2.0], [0.0, 0.0, 2.0, -2.0])
    assert type(centre) is list
    assert centre == [2.0, 0.0]


def test_empty_cloud_is_a_value_error():
    with pytest.raises(ValueError) as caught:
        taubin_svd([], [])
    assert str(caught.value) == "taubin_svd() needs at least one point"


def test_lists_of_different_lengths_are_an_internal_failure():
    with pytest.raises(BaseException) as caught:
        taubin_svd([1.5] * 3, [-0.5] * 4)
    assert type(caught.value).__name__ == "InternalFailure"
    assert not isinstance(caught.value, Exception)
    assert "incompatible shapes" in str(caught.value)
