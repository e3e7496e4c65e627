"""The module object: names, order, documentation, signatures, import rules."""

import importlib
import inspect
import sys
import sysconfig

import pytest

import curvalo

ALL = [
    "FitCircleParams",
    "taubin_svd",
    "fit_geometrical",
    "fit_lsq",
    "EllipsoidIntersectionParameters",
    "Ellipsoid",
    "check_ellipsoid_intersection",
]


def test_all_lists_the_seven_names_in_order():
    assert curvalo.__all__ == ALL
    assert set(ALL) <= set(dir(curvalo))


def test_module_documentation_is_empty_string():
    assert curvalo.__doc__ == ""


def test_reimport_returns_the_same_module():
    first = sys.modules.pop("curvalo")
    try:
        second = importlib.import_module("curvalo")
        assert second is first
    finally:
        sys.modules["curvalo"] = first


@pytest.mark.parametrize(
    "name, signature, doc_start",
    [
        ("fit_geometrical", "(xs, ys)", "Finds the probable center by taking the average of the points"),
        ("fit_lsq", "(xs, ys, circle_parameters=None)", "Fits the cirlce using a Least-Squares methods."),
        ("taubin_svd", "(xs, ys)", "Fits the circle using the Taubin SVD method\n# Examples\n```\n"),
        (
            "check_ellipsoid_intersection",
            "(ellipse_a, ellipse_b, parameters=None)",
            "Check the intersection between two ellipses\nTakes two ellipses",
        ),
    ],
)
def test_function_signature_and_doc(name, signature, doc_start):
    function = getattr(curvalo, name)
    assert function.__text_signature__ == signature
    assert str(inspect.signature(function)) == signature
    assert function.__doc__.startswith(doc_start)
    assert function.__module__ == "curvalo"
    assert function.__self__ is curvalo
    assert function.__name__ == name


def test_function_doc_texts_exactly():
    assert curvalo.fit_geometrical.__doc__ == "Finds the probable center by taking the average of the points"
    assert curvalo.fit_lsq.__doc__ == (
        "Fits the cirlce using a Least-Squares methods. Currently, only Nelder-Mead and L-BFGS are supported."
    )
    taubin = curvalo.taubin_svd.__doc__.split("\n")
    assert len(taubin) == 8 and taubin[-1] == "```"
    check = curvalo.check_ellipsoid_intersection.__doc__.split("\n")
    assert len(check) == 13 and check[-1] == "```"
    assert check[1].endswith("there is no intersection ")
    assert check[3] == (
        '*I. Gilitschenski and U. D. Hanebeck, "A robust computational test for overlap of two '
        'arbitrary-dimensional ellipsoids in fault-detection of Kalman filters," 2012 15th '
        "International Conference on Information Fusion, Singapore, 2012, pp. 396-401.*"
    )


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("FitCircleParams", "()", "Parameters for the circle fitting"),
        ("Ellipsoid", "(x, y, major_axis, minor_axis, angle)", "Ellipsoid struct"),
        (
            "EllipsoidIntersectionParameters",
            "()",
            "Parameters for the ellipsoid EllipsoidIntersection\n"
            "In the future, this struct would be unique for all optimizations",
        ),
    ],
)
def test_class_surface(name, signature, doc):
    cls = getattr(curvalo, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__ == name
    assert repr(cls) == f"<class 'builtins.{name}'>"
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == doc
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})
    instance = cls() if signature == "()" else cls(0, 0, 1, 1, 0)
    assert not hasattr(instance, "__dict__")
    with pytest.raises(TypeError):
        __import__("weakref").ref(instance)


def test_sub_interpreter_import_is_refused(child):
    result = child(
        """
        import curvalo, _testcapi
        _testcapi.run_in_subinterp(
            "import os\\n"
            "try:\\n"
            "    import curvalo\\n"
            "except ImportError as e:\\n"
            "    os.write(1, ('refused: ' + str(e)).encode())\\n"
        )
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("refused: "), result.stderr
    # A free-threaded CPython refuses a single-phase module in a
    # sub-interpreter itself, before its initialisation runs.
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        assert "does not support loading in subinterpreters" in result.stdout
    else:
        assert "sub-interpreters" in result.stdout
