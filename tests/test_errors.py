"""How failures reach Python: InternalFailure, its report on fd 2, the
resumed failure from user code, the error value LSQError, and running out
of memory."""

import os

import pytest

from curvalo import (
    Ellipsoid,
    EllipsoidIntersectionParameters,
    FitCircleParams,
    check_ellipsoid_intersection,
    fit_geometrical,
    fit_lsq,
)


def internal_failure(method="foo"):
    p = FitCircleParams()
    p.method = method
    try:
        fit_lsq([0.0, 1.0, 2.0], [1.0, 0.0, 1.0], p)
    except BaseException as e:  # noqa: BLE001 - the point is what it derives from
        return e
    pytest.fail("no internal failure")


def test_internal_failure_type():
    error = internal_failure()
    failure_type = type(error)
    assert failure_type.__name__ == "InternalFailure"
    assert failure_type.__module__ == "curvalo_runtime"
    assert isinstance(error, BaseException) and not isinstance(error, Exception)
    assert error.args == ("not yet implemented",) and str(error) == "not yet implemented"
    assert "BaseException" in failure_type.__doc__
    assert type(internal_failure("LBFGS")) is failure_type
    assert not hasattr(__import__("curvalo"), "InternalFailure")


def test_except_exception_does_not_catch_it():
    with pytest.raises(BaseException) as caught:
        try:
            internal_failure_raising()
        except Exception:  # noqa: BLE001
            pytest.fail("caught by except Exception")
    assert type(caught.value).__name__ == "InternalFailure"


def internal_failure_raising():
    p = FitCircleParams()
    p.method = ""
    fit_lsq([1.0], [1.0], p)


def test_library_is_usable_after_a_failure():
    internal_failure()
    assert fit_lsq([1.0, 0.0, -1.0, 0.0], [0.0, 1.0, 0.0, -1.0]) == [0.0, 0.0]


# Child-process preamble: `fail()` raises an internal failure from fit_lsq.
FAILING_CALL = """
import os, sys, curvalo

def fail():
    p = curvalo.FitCircleParams()
    p.method = "foo"
    curvalo.fit_lsq([1.0], [1.0], p)
"""


def test_report_on_fd2_and_an_uncaught_failure_ends_the_program(child):
    result = child(
        FAILING_CALL
        + """
import ctypes
ctypes.CDLL(None).prctl(15, b"fitter-7")  # PR_SET_NAME on this thread
try:
    fail()
except BaseException as e:
    sys.stdout.write(type(e).__name__)
    sys.stdout.flush()
try:
    fail()
except Exception:
    pass
print("not reached")
"""
    )
    assert result.stdout == "InternalFailure"
    report = result.stderr.split("Traceback", 1)[0]
    assert "internal failure in thread 'fitter-7'" in report
    assert "not yet implemented" in report
    assert "fit_lsq" in report  # the source location
    assert result.returncode == 1
    assert "curvalo_runtime.InternalFailure: not yet implemented" in result.stderr


def test_internal_failure_from_user_code_is_resumed(capfd):
    failure_type = type(internal_failure())

    class Bad:
        def __float__(self):
            raise failure_type("raised by user code")

    capfd.readouterr()
    with pytest.raises(BaseException) as caught:
        fit_geometrical([Bad()], [1.0])
    assert type(caught.value) is failure_type
    assert str(caught.value) == "raised by user code"
    assert caught.value.__traceback__.tb_next is None  # raised anew at the entry point
    report = capfd.readouterr().err
    assert "internal failure" in report
    assert "Python stack trace below:\n" in report
    assert "in __float__" in report and "raised by user code" in report


@pytest.mark.parametrize("tolerance", [0.0, -1.0])
def test_lsq_error_is_a_plain_value_error(tolerance):
    params = EllipsoidIntersectionParameters()
    params.tolerance = tolerance
    a = Ellipsoid(0, 0, 2, 1, 0)
    with pytest.raises(ValueError) as caught:
        check_ellipsoid_intersection(a, a, params)
    assert type(caught.value) is ValueError
    assert caught.value.args == ("LSQError",)
    assert caught.value.__cause__ is None


def test_size_hint_beyond_memory_is_not_reserved():
    class Huge:
        def __len__(self):
            return 2**62

        def __getitem__(self, i):
            if i < 3:
                return float(i)
            raise IndexError

    # Honouring the hint would ask for 2^65 bytes and fail; the values are
    # read all the same.
    assert fit_geometrical(Huge(), [0.0]) == [1.0, 0.0]


def test_out_of_memory_is_a_memory_error(child):
    # A billion coordinates under an address-space limit 256 MiB above what
    # the interpreter uses: the conversion runs out of memory part-way.
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer's operator new ends the process on running out of memory")
    result = child(
        """
        import os, resource, curvalo
        with open("/proc/self/statm") as f:
            in_use = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (in_use + (256 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
        try:
            curvalo.fit_geometrical(range(10**9), [0.0])
        except MemoryError as e:
            print("MemoryError", e.args)
        print(curvalo.fit_geometrical([1.0, 3.0], [0.0]))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "MemoryError ()\n[2.0, 0.0]\n"


def test_class_creation_failing_for_lack_of_memory_leaks_nothing(child):
    # Allocations fail two at a time at every point of creating the module,
    # so the class types fail to build and so does, at times, the
    # RuntimeError that reports it; every exception made on the way must die.
    result = child(
        """
import gc, importlib.util, sys
try:
    import _testcapi, _imp
except ImportError:
    print("skip"); sys.exit()
spec = importlib.util.find_spec("curvalo")
reported = set()
for start in range(10000):
    _testcapi.set_nomemory(start, start + 2)
    try:
        _imp.create_dynamic(spec)
        _testcapi.remove_mem_hooks()
        break
    except BaseException as e:
        _testcapi.remove_mem_hooks()
        reported.add(type(e).__name__)
        del e
gc.collect()
print(sorted(reported), sum(type(o) is MemoryError for o in gc.get_objects()))
"""
    )
    if result.stdout.strip() == "skip":
        pytest.skip("the interpreter has no _testcapi")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("] ")[1].strip() == "0", result.stdout
    assert "RuntimeError" in result.stdout
