"""Buffers as coordinate lists: built-in exporters of native numbers are
read directly, with the values iterating them would give; anything whose
type is defined in Python goes through iteration."""

import array
import ctypes

import numpy as np
import pytest
from outcomes import bits, outcome

from curvalo import fit_geometrical, fit_lsq, taubin_svd

VALUES = [1.5, -2.25, 3.0, 2.0**53 + 1, -7.0, 0.1, 1e300, 5e-324]


def iterated(obj):
    """What the conversion must give: each item as float() converts it."""
    return [float(item) for item in obj]


def strided(dtype):
    wide = np.zeros(2 * len(VALUES), dtype=dtype)
    wide[::2] = np.array(VALUES).astype(dtype)
    return wide[::2]


def misaligned():
    raw = bytearray(8 * len(VALUES) + 1)
    raw[1:] = np.array(VALUES).tobytes()
    return np.frombuffer(raw, dtype=np.float64, offset=1)


with np.errstate(all="ignore"):  # the integer casts truncate on purpose
    EXPORTERS = {
        "float64": np.array(VALUES),
        "float64 strided": strided(np.float64),
        "float64 reversed": np.array(VALUES)[::-1],
        "float64 misaligned": misaligned(),
        "float64 big-endian": np.array(VALUES, dtype=">f8"),
        "float32": np.array(VALUES, dtype=np.float32),
        "float32 strided": strided(np.float32),
        "float16": np.array(VALUES[:3], dtype=np.float16),
        "int8": np.array([-128, 127, 0, -1], dtype=np.int8),
        "int16 strided": strided(np.int16),
        "int32": np.array([-(2**31), 2**31 - 1], dtype=np.int32),
        "int64": np.array([2**53 + 1, -(2**63), 2**63 - 1, 3], dtype=np.int64),
        "uint8": np.array([0, 255], dtype=np.uint8),
        "uint16": np.array([65535, 1], dtype=np.uint16),
        "uint32": np.array([2**32 - 1], dtype=np.uint32),
        "uint64": np.array([2**64 - 1, 2**53 + 1, 0], dtype=np.uint64),
        "bool": np.array([True, False, True]),
        "array d": array.array("d", VALUES),
        "array f": array.array("f", VALUES[:3]),
        "array q": array.array("q", [2**63 - 1, -5]),
        "array B": array.array("B", [0, 200]),
        "memoryview": memoryview(array.array("d", VALUES)),
        "memoryview strided": memoryview(array.array("i", [1, 2, 3, 4, 5]))[::2],
        "bytes": b"\x01\x02\xff",
        "bytearray": bytearray(b"\x07\x00"),
        "empty": np.array([], dtype=np.float64),
    }


@pytest.mark.parametrize("obj", EXPORTERS.values(), ids=EXPORTERS.keys())
def test_buffer_gives_the_values_iteration_gives(obj):
    expected = iterated(obj)
    ys = [0.5] * len(expected)
    assert bits(fit_geometrical(obj, ys)) == bits(fit_geometrical(expected, ys))
    assert bits(fit_geometrical(ys, obj)) == bits(fit_geometrical(ys, expected))
    if len(expected) >= 3:
        ys = [float(i * i % 5) for i in range(len(expected))]
        for function in (taubin_svd, fit_lsq):
            assert outcome(function, obj, ys) == outcome(function, expected, ys)


REFUSED_BY_ITERATION = {
    "ctypes double": lambda: memoryview((ctypes.c_double * 3)(1.0, 2.0, 3.0)),
    "ctypes int64": lambda: memoryview((ctypes.c_int64 * 2)(1, 2)),
    "misaligned ndarray": lambda: memoryview(misaligned()),
}


@pytest.mark.parametrize("make", REFUSED_BY_ITERATION.values(), ids=REFUSED_BY_ITERATION.keys())
def test_memoryview_format_that_iteration_refuses_raises_its_error(make):
    # A memoryview iterates only native formats without a byte-order prefix;
    # its buffer would be readable, but the values must be iteration's.
    with pytest.raises(Exception) as iterating:
        list(make())
    with pytest.raises(type(iterating.value)) as converting:
        fit_geometrical(make(), [0.0])
    assert str(converting.value) == str(iterating.value)


def test_masked_array_goes_through_iteration():
    # Iterating yields `masked` for the hidden value, which converts to NaN
    # (with numpy's warning); the buffer would expose the hidden 100.0.
    masked = np.ma.masked_array([1.0, 100.0, 3.0], mask=[0, 1, 0])
    with pytest.warns(UserWarning, match="masked element"):
        result = fit_geometrical(masked, [0.0, 0.0, 0.0])
    assert np.isnan(result[0]) and result[1] == 0.0


def test_python_subclass_that_changes_iteration_is_iterated():
    class Doubled(np.ndarray):
        def __iter__(self):
            return (2.0 * v for v in np.asarray(self))

    xs = np.array([1.0, 2.0, 6.0]).view(Doubled)
    assert fit_geometrical(xs, [0.0]) == [6.0, 0.0]


def test_values_read_in_place_are_those_at_conversion():
    # Converting ys runs Python code that changes xs: the fit must see xs as
    # it was when xs was converted, as a copy would.
    xs = np.array([1.0, 2.0, 3.0])

    class Meddling:
        def __float__(self):
            xs[:] = 100.0
            return 0.0

    assert fit_geometrical(xs, [Meddling(), 0.0, 0.0]) == [2.0, 0.0]
    assert xs[0] == 100.0


def test_buffer_released_after_the_call():
    xs = array.array("d", [1.0, 2.0])
    with pytest.raises(TypeError):
        fit_geometrical(xs, "ab")
    fit_geometrical(xs, [1.0, 2.0])
    xs.append(3.0)  # BufferError while an export is still held
    assert fit_geometrical(xs, [0.0]) == [2.0, 0.0]
