"""Columns of data libraries as coordinate lists: a pandas or polars Series
or an xarray DataArray of numbers gives the values its iteration gives, bit
for bit, whether it is read through the array it exports or item by item;
anything whose iteration differs from that array is iterated, with
iteration's errors. A library that is not installed skips its cases."""

import subprocess
import sys

import numpy as np
import pytest
from outcomes import outcome

from curvalo import fit_geometrical, fit_lsq, taubin_svd

FLOATS = [1.5, -2.25, 3.0, 2.0**53 + 1, -7.0, 0.1, 1e300, 5e-324, -0.0]
INTEGERS = {
    "int8": [-128, 127, 0, -1],
    "int16": [-(2**15), 2**15 - 1, 3],
    "int32": [-(2**31), 2**31 - 1, 7],
    "int64": [2**53 + 1, -(2**63), 2**63 - 1, 3],
    "uint8": [0, 255, 9],
    "uint16": [65535, 1, 2],
    "uint32": [2**32 - 1, 5, 6],
    "uint64": [2**64 - 1, 2**53 + 1, 0],
}


def values(dtype):
    """An ndarray of `dtype` with its extremes, four to nine items."""
    if dtype.startswith(("int", "uint")):
        return np.array(INTEGERS[dtype], dtype=dtype)
    with np.errstate(over="ignore"):
        return np.array(FLOATS, dtype=dtype)


def layout(array, name):
    """The values of `array` as a view laid out as `name` says."""
    if name == "contiguous":
        return array
    if name == "strided":
        wide = np.zeros(2 * len(array), dtype=array.dtype)
        wide[1::2] = array
        return wide[1::2]
    if name == "reversed":
        return array[::-1]
    if name == "byte-swapped":
        return array.astype(array.dtype.newbyteorder())
    raise AssertionError(name)


DTYPES = ["float64", "float32", *INTEGERS]
LAYOUTS = ["contiguous", "strided", "reversed", "byte-swapped"]


def pandas_series(pd, array):
    return pd.Series(array, copy=False)


def pandas_column(pd, array):
    # The column of a two-column frame built on a C-ordered 2-D array without
    # a copy: a strided view of that array.
    pair = np.stack([array, array], axis=1)
    return pd.DataFrame(pair, columns=["x", "y"], copy=False)["y"]


def polars_series(pl, array):
    return pl.Series(array)


def polars_slice(pl, array):
    # An offset into the Series' buffer, not a copy.
    return pl.Series(np.concatenate([array[:1], array])).slice(1)


def polars_chunked(pl, array):
    # Two chunks: its NumPy export is a copy.
    half = len(array) // 2
    return pl.concat([pl.Series(array[:half]), pl.Series(array[half:])], rechunk=False)


def xarray_data_array(xr, array):
    return xr.DataArray(array, dims=["point"])


def xarray_selection(xr, array):
    wide = xr.DataArray(np.concatenate([array, array]), dims=["point"])
    return wide.isel(point=slice(len(array), None))


CONTAINERS = {
    "pandas Series": ("pandas", pandas_series, LAYOUTS),
    "pandas DataFrame column": ("pandas", pandas_column, ["contiguous"]),
    "polars Series": ("polars", polars_series, ["contiguous", "strided", "reversed"]),
    "polars slice": ("polars", polars_slice, ["contiguous"]),
    "polars chunked": ("polars", polars_chunked, ["contiguous"]),
    "xarray DataArray": ("xarray", xarray_data_array, LAYOUTS),
    "xarray selection": ("xarray", xarray_selection, ["contiguous"]),
}

CASES = [
    pytest.param(library, make, dtype, name, id=f"{label}-{dtype}-{name}")
    for label, (library, make, layouts) in CONTAINERS.items()
    for dtype in DTYPES
    for name in layouts
]


def assert_as_iterated(obj):
    """Each fit gives on `obj` what it gives on the items iteration yields,
    as xs and as ys."""
    items = list(obj)
    ys = [float(i * i % 5) for i in range(len(items))]
    for function in (fit_geometrical, taubin_svd, fit_lsq):
        assert outcome(function, obj, ys) == outcome(function, items, ys)
        assert outcome(function, ys, obj) == outcome(function, ys, items)
    assert outcome(fit_geometrical, obj, obj) == outcome(fit_geometrical, items, items)


@pytest.mark.parametrize(("library", "make", "dtype", "name"), CASES)
def test_container_gives_the_values_iteration_gives(library, make, dtype, name):
    module = pytest.importorskip(library)
    assert_as_iterated(make(module, layout(values(dtype), name)))


@pytest.mark.parametrize("library", ["pandas", "polars", "xarray"])
def test_empty_container(library):
    module = pytest.importorskip(library)
    make = {"pandas": pandas_series, "polars": polars_series, "xarray": xarray_data_array}[library]
    empty = make(module, np.array([], dtype=np.float64))
    assert outcome(fit_geometrical, empty, empty) == outcome(fit_geometrical, [], [])


# (library, builder, the message of the TypeError that iterating gives, or
# None where iterating succeeds): containers whose items are not those of a
# NumPy array of numbers, or whose array would give other values.
ITERATED = {
    "pandas nullable Int64 with NA": (
        "pandas",
        lambda pd: pd.Series([1, None, 3], dtype="Int64"),
        "argument 'xs': must be real number, not NAType",
    ),
    "pandas nullable Float64 with NA": (
        "pandas",
        lambda pd: pd.Series([1.5, None, 3.0], dtype="Float64"),
        "argument 'xs': must be real number, not NAType",
    ),
    "pandas nullable Int64 without NA": (
        "pandas",
        lambda pd: pd.Series([2**53 + 1, -4, 3], dtype="Int64"),
        None,
    ),
    "pandas categorical": ("pandas", lambda pd: pd.Series([1.5, 2.0, 1.5], dtype="category"), None),
    "pandas sparse": ("pandas", lambda pd: pd.Series(pd.arrays.SparseArray([1.0, 0.0, 3.0])), None),
    "pandas datetimes": (
        "pandas",
        lambda pd: pd.Series(pd.to_datetime(["2020-01-01", "2020-01-02"])),
        "argument 'xs': must be real number, not Timestamp",
    ),
    "pandas timedeltas": (
        "pandas",
        lambda pd: pd.Series(pd.to_timedelta([1, 2], unit="s")),
        "argument 'xs': must be real number, not Timedelta",
    ),
    "pandas object": (
        "pandas",
        lambda pd: pd.Series([1.5, "a"], dtype=object),
        "argument 'xs': must be real number, not str",
    ),
    "pandas strings": ("pandas", lambda pd: pd.Series(["a", "b"]), "argument 'xs': must be real number, not str"),
    "pandas bool": ("pandas", lambda pd: pd.Series([True, False, True]), None),
    "pandas float16": ("pandas", lambda pd: pd.Series(np.array([1.5, -2.0, 3.0], dtype=np.float16)), None),
    "polars with null": (
        "polars",
        lambda pl: pl.Series([1.5, None, 3.0]),
        "argument 'xs': must be real number, not NoneType",
    ),
    "polars Int64 with null": (
        "polars",
        lambda pl: pl.Series([1, None, 3]),
        "argument 'xs': must be real number, not NoneType",
    ),
    "polars strings": ("polars", lambda pl: pl.Series(["a", "b"]), "argument 'xs': must be real number, not str"),
    "polars Boolean": ("polars", lambda pl: pl.Series([True, False, True]), None),
    "polars Decimal": ("polars", lambda pl: pl.Series([1.5, 2.25, 0.1], dtype=pl.Decimal(10, 2)), None),
    "polars Int128": ("polars", lambda pl: pl.Series([2**53 + 1, 2, 3], dtype=pl.Int128), None),
    "xarray zero-dimensional": (
        "xarray",
        lambda xr: xr.DataArray(1.5),
        "argument 'xs': iteration over a 0-d array",
    ),
    "xarray two-dimensional": (
        "xarray",
        lambda xr: xr.DataArray(np.ones((2, 2))),
        "argument 'xs': only 0-dimensional arrays can be converted to Python scalars",
    ),
    "xarray datetimes": (
        "xarray",
        lambda xr: xr.DataArray(np.array(["2020-01-01", "2021-06-30"], dtype="M8[ns]")),
        None,
    ),
    "xarray float16": ("xarray", lambda xr: xr.DataArray(np.array([1.5, -2.0], dtype=np.float16)), None),
}


@pytest.mark.parametrize(("library", "make", "message"), ITERATED.values(), ids=ITERATED.keys())
def test_container_that_iteration_reads_otherwise_is_iterated(library, make, message):
    module = pytest.importorskip(library)
    obj = make(module)
    if message is None:
        assert_as_iterated(obj)
        return
    with pytest.raises(TypeError) as raised:
        fit_geometrical(obj, [0.0])
    assert str(raised.value) == message


def test_xarray_of_dask_array_is_iterated():
    xr = pytest.importorskip("xarray")
    dask_array = pytest.importorskip("dask.array")
    lazy = xr.DataArray(dask_array.from_array(np.array(FLOATS), chunks=4), dims=["point"])
    assert_as_iterated(lazy)


def test_xarray_object_items_raise_their_own_error():
    # float() of a zero-dimensional DataArray of a str raises ValueError,
    # which passes through unnamed.
    xr = pytest.importorskip("xarray")
    with pytest.raises(ValueError) as raised:
        fit_geometrical(xr.DataArray(np.array(["a"], dtype=object)), [0.0])
    assert str(raised.value) == "could not convert string to float: 'a'"


@pytest.mark.parametrize("library", ["pandas", "polars", "xarray"])
def test_subclass_that_changes_iteration_is_iterated(library):
    module = pytest.importorskip(library)
    base = module.DataArray if library == "xarray" else module.Series

    class Doubled(base):
        __slots__ = ()

        def __iter__(self):
            return (2.0 * float(v) for v in base.__iter__(self))

    xs = Doubled(np.array([1.0, 2.0, 6.0]))
    assert fit_geometrical(xs, [0.0]) == [6.0, 0.0]


def test_exports_are_taken_before_any_value_is_read(monkeypatch):
    # The export is Python code: every argument's is taken before anything
    # is read, so both columns are read in place, and code that rewrites an
    # array during an export is seen by the fit.
    pd = pytest.importorskip("pandas")
    xs = np.array([1.0, 2.0, 3.0])
    exporting = pd.Series.to_numpy

    def meddling(self, *args, **kwargs):
        xs[:] = 100.0
        return exporting(self, *args, **kwargs)

    monkeypatch.setattr(pd.Series, "to_numpy", meddling)
    assert fit_geometrical(xs, pd.Series([0.0, 0.0, 3.0])) == [100.0, 1.0]
    assert fit_geometrical(pd.Series([0.0, 0.0, 3.0]), xs) == [1.0, 100.0]


@pytest.mark.parametrize("error", [RuntimeError("no export today"), KeyboardInterrupt(), TimeoutError("budget")])
def test_an_export_that_raises_ends_the_call(monkeypatch, error):
    # Whatever the export's code raises, a signal handler's exception among
    # them, ends the call: nothing falls back to iteration.
    pd = pytest.importorskip("pandas")

    def failing(self, *args, **kwargs):
        raise error

    monkeypatch.setattr(pd.Series, "to_numpy", failing)
    with pytest.raises(type(error)) as raised:
        fit_geometrical(pd.Series([1.0, 2.0, 6.0]), [0.0])
    assert raised.value is error


def test_a_column_without_the_export_is_iterated(monkeypatch):
    # Whether a column exports is read off its class: a version that lacks
    # the method is iterated, and no exception is swallowed to find that out.
    pd = pytest.importorskip("pandas")
    for cls in pd.Series.__mro__:
        if "to_numpy" in vars(cls):
            monkeypatch.delattr(cls, "to_numpy")
    assert fit_geometrical(pd.Series([1.0, 2.0, 6.0]), [0.0]) == [3.0, 0.0]


def test_torch_tensor_is_not_a_sequence():
    # A tensor type fills no sequence slot, so it is refused before any
    # export or iteration, CPU or not.
    torch = pytest.importorskip("torch")
    with pytest.raises(TypeError) as raised:
        fit_geometrical(torch.tensor([1.0, 2.0]), [0.0])
    assert str(raised.value) == "argument 'xs': 'Tensor' object cannot be converted to 'Sequence'"


def test_data_libraries_are_not_imported_by_a_call():
    # A class named like a container is recognised by its module, which is
    # looked up only among those already imported.
    script = """
import sys
import curvalo

class Series(list):
    pass

class DataArray(tuple):
    pass

assert curvalo.fit_geometrical(Series([1.0, 3.0]), DataArray([2.0])) == [2.0, 2.0]
loaded = {"pandas", "polars", "xarray", "numpy"} & set(sys.modules)
assert not loaded, loaded
"""
    subprocess.run([sys.executable, "-c", script], check=True, timeout=60)


# Entries of sys.modules under a data library's name, as code run with the
# library's `name` for its column class, and whether a column class of that
# name is then taken for the library's own.
LOOK_ALIKES = {
    "the module's own class": ("module = types.ModuleType(library); setattr(module, name, Column)", "exported"),
    "another class of the name": (
        "module = types.ModuleType(library); setattr(module, name, type(name, (list,), {}))",
        "iterated",
    ),
    "no such attribute": ("module = types.ModuleType(library)", "iterated"),
    "an attribute that is no type": (
        "module = types.ModuleType(library); setattr(module, name, Column([]))",
        "iterated",
    ),
    "an entry that is no module": ("module = types.SimpleNamespace(**{name: Column})", "iterated"),
}


@pytest.mark.parametrize(("setup", "expected"), LOOK_ALIKES.values(), ids=LOOK_ALIKES.keys())
def test_a_column_class_is_the_one_its_loaded_module_holds(setup, expected):
    # A column is recognised only as exactly the class that an imported
    # module of the library's name holds in its namespace; the export then
    # reads the column's attributes, which here raise to say so.
    script = f"""
import sys
import types

import curvalo

for library, name in [("pandas", "Series"), ("polars", "Series"), ("xarray", "DataArray")]:
    class Column(list):
        @property
        def dtype(self):
            raise RuntimeError("exported")

        data = dtype

    Column.__name__ = Column.__qualname__ = name
    {setup}
    sys.modules[library] = module
    try:
        result = curvalo.fit_geometrical(Column([1.0, 3.0]), [2.0])
    except RuntimeError as error:
        assert str(error) == "exported", error
        print(library, "exported")
    else:
        assert result == [2.0, 2.0], result
        print(library, "iterated")
    del sys.modules[library]
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [f"{library} {expected}" for library in ("pandas", "polars", "xarray")]
