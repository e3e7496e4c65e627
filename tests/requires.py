"""Skip marks for tests that need a package some interpreters lack (a
free-threaded CPython has no wheel of several test requirements)."""

import importlib.util

import pytest


def missing(*modules):
    return [m for m in modules if importlib.util.find_spec(m) is None]


def requires(*modules):
    """Skips the test, naming what is missing, unless every module is installed."""
    lacking = missing(*modules)
    return pytest.mark.skipif(bool(lacking), reason=f"needs {', '.join(lacking)}, not installed")
