"""What a call gave, as bits: shared by the tests of coordinate lists read
from buffers and from data libraries' columns."""

import struct


def bits(values):
    return [struct.pack("<d", v).hex() for v in values]


def outcome(function, *args):
    """Result bits, or the exception (huge values make fit_lsq fail)."""
    try:
        return bits(function(*args))
    except BaseException as exc:  # InternalFailure derives from BaseException
        return type(exc).__name__, str(exc)
