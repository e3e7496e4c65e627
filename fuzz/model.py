"""A model of the binding rules: what a case must give (a result or an
exception, with the exact message where the rules fix one), and `check`,
which runs a case against the module and says how it differs.

Conversions are modelled by calling the very C API functions the rules
name (PyFloat_AsDouble, PyNumber_Index, ...) through ctypes, so the model
sees the interpreter's own messages and user code runs the same way."""

import ctypes
import math
import os
import struct
import warnings

import curvalo

from cases import FIELDS, FUNCTION_PARAMETERS, Builder

api = ctypes.pythonapi
for _name, _restype in [
    ("PyFloat_AsDouble", ctypes.c_double),
    ("PyLong_AsUnsignedLongLong", ctypes.c_ulonglong),
    ("PyLong_AsLong", ctypes.c_long),
    ("PyNumber_Index", ctypes.py_object),
    ("PySequence_Check", ctypes.c_int),
    ("PySequence_Size", ctypes.c_ssize_t),
]:
    getattr(api, _name).restype = _restype
    getattr(api, _name).argtypes = [ctypes.py_object]

REQUIRED = {
    "fit_geometrical": 2,
    "fit_lsq": 2,
    "taubin_svd": 2,
    "check_ellipsoid_intersection": 2,
    "FitCircleParams": 0,
    "Ellipsoid": 5,
    "EllipsoidIntersectionParameters": 0,
}
DEFAULTS = {
    "FitCircleParams": {"method": "lbfgs", "precision": 1e-15, "n_vertices": 10, "max_iters": 1000},
    "EllipsoidIntersectionParameters": {"tolerance": 0.0001, "max_iters": 1000},
}
MISSING = object()
CALLS = [0]  # calls made into the module by `check`

TAME_COORDINATE = 1e6


class Raised(Exception):
    """The model's verdict that a call raises `error` (an exception
    instance); `prefix_only`: only the message's start is fixed."""

    def __init__(self, error, prefix_only=False):
        super().__init__(error)
        self.error = error
        self.prefix_only = prefix_only


def same_bits(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or struct.pack("<d", a) == struct.pack("<d", b)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same_bits(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


def full_name(target):
    return f"{target}.__new__()" if target in FIELDS else f"{target}()"


def name_list(names):
    quoted = [f"'{n}'" for n in names]
    if len(quoted) == 1:
        return quoted[0]
    if len(quoted) == 2:
        return " and ".join(quoted)
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def match(target, args, kwargs):
    names = FUNCTION_PARAMETERS[target]
    required = REQUIRED[target]
    full = full_name(target)
    n, p = len(args), len(names)
    slots = list(args[:p]) + [MISSING] * (p - min(n, p))
    if n > p:
        was = "was" if n == 1 else "were"
        if required == p:
            raise Raised(TypeError(f"{full} takes {p} positional arguments but {n} {was} given"))
        raise Raised(TypeError(f"{full} takes from {required} to {p} positional arguments but {n} {was} given"))
    for name, value in kwargs:
        try:
            name.encode("utf-8")
            known = name in names
        except UnicodeEncodeError:
            known = False
        if not known:
            raise Raised(TypeError(f"{full} got an unexpected keyword argument '{name}'"))
        i = names.index(name)
        if slots[i] is not MISSING:
            raise Raised(TypeError(f"{full} got multiple values for argument '{name}'"))
        slots[i] = value
    missing = [names[i] for i in range(required) if slots[i] is MISSING]
    if missing:
        word = "argument" if len(missing) == 1 else "arguments"
        raise Raised(TypeError(f"{full} missing {len(missing)} required positional {word}: {name_list(missing)}"))
    return slots


def named(parameter, convert, *args):
    """Runs one conversion; an exact TypeError gets the parameter's name."""
    try:
        return convert(*args)
    except Raised as raised:
        if type(raised.error) is TypeError:
            renamed = TypeError(f"argument '{parameter}': {raised.error}")
            raise Raised(renamed, raised.prefix_only) from None
        raise
    except BaseException as e:  # noqa: BLE001 - user code may raise anything
        if type(e) is TypeError:
            raise Raised(TypeError(f"argument '{parameter}': {e}")) from None
        raise Raised(e) from None


def to_float(obj):
    return obj if type(obj) is float else api.PyFloat_AsDouble(obj)


def to_uint64(obj):
    return api.PyLong_AsUnsignedLongLong(obj if isinstance(obj, int) else api.PyNumber_Index(obj))


def to_int8(obj):
    value = api.PyLong_AsLong(obj)
    if not -128 <= value <= 127:
        raise Raised(OverflowError("out of range integral type conversion attempted"))
    return value


def to_text(obj):
    if not isinstance(obj, str):
        # The name the message gives the text type is the binding's own.
        raise Raised(TypeError(f"'{type(obj).__qualname__}' object cannot be converted to '"), prefix_only=True)
    obj.encode("utf-8")
    return str(obj)


def to_coordinates(obj):
    if isinstance(obj, str):
        raise Raised(TypeError(""), prefix_only=True)
    if not api.PySequence_Check(obj):
        raise Raised(TypeError(f"'{type(obj).__qualname__}' object cannot be converted to 'Sequence'"))
    try:
        api.PySequence_Size(obj)  # the size hint: an Exception from it is dropped,
    except Exception:  # noqa: BLE001, S110  # KeyboardInterrupt or SystemExit ends the call
        pass
    values = []
    iterator = iter(obj)
    while True:
        try:
            item = next(iterator)
        except StopIteration:
            return values
        values.append(to_float(item))


KINDS = {"float": to_float, "uint64": to_uint64, "int8": to_int8, "text": to_text}


def to_record(obj, cls):
    """A class argument's fields, read through the getters."""
    if not isinstance(obj, getattr(curvalo, cls)):
        raise Raised(TypeError(f"'{type(obj).__qualname__}' object cannot be converted to '{cls}'"))
    return {name: getattr(obj, name) for name in FIELDS[cls]}


def mean(values):
    total = 0.0
    for v in values:
        total += v
    return total / len(values) if values else math.nan


# ------------------------------------------------------- routine expectations


class Expect:
    """A successful call's result, checked by `check(result)` (a message
    when it is wrong); `failure_ok(e)`: a raised exception that is allowed."""

    def __init__(self, check, failure_ok=lambda e: False):
        self.check = check
        self.failure_ok = failure_ok


def is_point(result):
    if not (type(result) is list and len(result) == 2 and all(type(v) is float for v in result)):
        return f"not a list of two floats: {result!r}"
    return None


def exact(expected):
    return lambda result: None if same_bits(result, expected) else f"expected {expected!r}, got {result!r}"


def expect_fit_geometrical(xs, ys):
    return Expect(exact([mean(xs), mean(ys)]))


def expect_taubin(xs, ys, failure_type):
    if len(xs) != len(ys):
        return Raised(failure_type("incompatible shapes"), prefix_only=None)
    if not xs:
        return Raised(ValueError("taubin_svd() needs at least one point"))
    mx, my = mean(xs), mean(ys)
    xc = [x - mx for x in xs]
    yc = [y - my for y in ys]
    z = [a * a + b * b for a, b in zip(xc, yc)]
    mz = mean(z)
    s = 2.0 * math.sqrt(mz) if mz >= 0 else math.nan
    z0 = [(v - mz) / s if s != 0 else math.nan for v in z]
    if all(math.isfinite(v) for v in z0 + xc + yc):
        return Expect(is_point)
    return Expect(exact([math.nan, math.nan]))


def expect_fit_lsq(xs, ys, params, failure_type):
    p = params if params is not None else DEFAULTS["FitCircleParams"]
    method = p["method"]
    if method not in ("lbfgs", "nelder_mead"):
        return Raised(failure_type("not yet implemented"))
    if method == "lbfgs" and not (0.0 < p["precision"] < 0.9):
        return Raised(failure_type(""), prefix_only=None)
    if method == "nelder_mead" and (p["n_vertices"] <= 0 or (p["n_vertices"] == 1 and p["max_iters"] > 0)):
        return Raised(failure_type(""), prefix_only=None)
    tame = all(math.isfinite(v) and abs(v) <= TAME_COORDINATE for v in xs + ys)
    # Beyond the tame range the costs may overflow into NaN, which ends a
    # run as an internal failure by design; the call must still end.
    return Expect(is_point, failure_ok=lambda e: not tame and type(e) is failure_type)


def expect_overlap(a, b, params, failure_type):
    tolerance = params["tolerance"] if params is not None else 0.0001
    if tolerance <= 0.0:
        return Raised(ValueError("LSQError"))

    def is_float(result):
        # The search starts from +inf and a NaN never becomes the best.
        return None if type(result) is float and not math.isnan(result) else f"not a number: {result!r}"

    return Expect(is_float)


# ------------------------------------------------------------------- cases


def model_call(op, builder):
    _, target, positional, keywords, _how = op
    args = [builder.value(r) for r in positional]
    kwargs = [(name, builder.value(r)) for name, r in keywords]
    slots = match(target, args, kwargs)
    names = FUNCTION_PARAMETERS[target]
    failure = builder.failure_type
    if target == "Ellipsoid":
        values = [named(n, to_float, slots[i]) for i, n in enumerate(names)]
        return Expect(lambda obj: record_is(obj, "Ellipsoid", dict(zip(names, values))))
    if target in FIELDS:
        return Expect(lambda obj: record_is(obj, target, DEFAULTS[target]))
    if target in ("fit_geometrical", "taubin_svd", "fit_lsq"):
        xs = named("xs", to_coordinates, slots[0])
        ys = named("ys", to_coordinates, slots[1])
        if target == "fit_geometrical":
            return expect_fit_geometrical(xs, ys)
        if target == "taubin_svd":
            return expect_taubin(xs, ys, failure)
        params = optional_record("circle_parameters", slots[2], "FitCircleParams")
        return expect_fit_lsq(xs, ys, params, failure)
    a = named("ellipse_a", to_record, slots[0], "Ellipsoid")
    b = named("ellipse_b", to_record, slots[1], "Ellipsoid")
    params = optional_record("parameters", slots[2], "EllipsoidIntersectionParameters")
    return expect_overlap(a, b, params, failure)


def optional_record(parameter, obj, cls):
    if obj is MISSING or obj is None:
        return None
    return named(parameter, to_record, obj, cls)


def record_is(obj, cls, expected):
    if not isinstance(obj, getattr(curvalo, cls)):
        return f"not a {cls}: {obj!r}"
    got = {name: getattr(obj, name) for name in FIELDS[cls]}
    return None if all(same_bits(got[k], v) for k, v in expected.items()) else f"fields {got!r}, expected {expected!r}"


def model_attribute(op, builder):
    _, cls, field, recipe = op
    before = {name: getattr(builder.instance(cls, {}), name) for name in FIELDS[cls]}
    after = dict(before)
    if recipe is None:
        error = Raised(AttributeError("can't delete attribute"))
    else:
        try:
            after[field] = named(field, KINDS[FIELDS[cls][field]], builder.value(recipe))
            error = None
        except Raised as raised:
            error = raised
    return error, after


def run_attribute(op, builder):
    _, cls, field, recipe = op
    obj = builder.instance(cls, {})
    CALLS[0] += 1
    try:
        if recipe is None:
            delattr(obj, field)
        else:
            setattr(obj, field, builder.value(recipe))
        outcome = None
    except BaseException as e:  # noqa: BLE001
        outcome = e
    return outcome, {name: getattr(obj, name) for name in FIELDS[cls]}


def run_call(op, builder):
    _, target, positional, keywords, how = op
    args = [builder.value(r) for r in positional]
    kwargs = {name: builder.value(r) for name, r in keywords}
    function = getattr(curvalo, target)
    CALLS[0] += 1
    if how == "dunder_new":
        return function.__new__(function, *args, **kwargs)
    return function(*args, **kwargs)


def error_matches(expected, actual):
    """None when the exception `actual` is the one `expected` describes."""
    want = expected.error
    if type(actual) is not type(want):
        return f"raised {type(actual).__name__}: {actual!r}, expected {type(want).__name__}: {want!r}"
    if expected.prefix_only is None:
        return None
    if expected.prefix_only:
        ok = str(actual).startswith(str(want))
    else:
        ok = actual.args == want.args
    if not ok:
        return f"message {str(actual)!r}, expected {'a start ' if expected.prefix_only else ''}{str(want)!r}"
    if type(want) is TypeError and actual.__cause__ is not None and want.__cause__ is None:
        return f"unexpected __cause__ {actual.__cause__!r}"
    if type(want) is ValueError and want.args == ("LSQError",) and actual.__cause__ is not None:
        return "LSQError carries a cause"
    return None


USES = {
    "FitCircleParams": ("circle_parameters", lambda obj, good: curvalo.fit_lsq([0.0, 1.0, 2.0], [1.0, 0.0, 1.0], obj)),
    "Ellipsoid": ("ellipse_a", lambda obj, good: curvalo.check_ellipsoid_intersection(obj, good)),
    "EllipsoidIntersectionParameters": (
        "parameters",
        lambda obj, good: curvalo.check_ellipsoid_intersection(good, good, obj),
    ),
}


def replaced_new(op, builder):
    """Runs in a forked child, since a replaced __new__ cannot be undone:
    every use of an instance that skipped the constructor is refused."""
    _, cls, replacement, actions = op
    from cases import REPLACEMENTS

    good = curvalo.Ellipsoid(0.0, 0.0, 2.0, 1.0, 0.0)
    target = getattr(curvalo, cls)
    target.__new__ = REPLACEMENTS[replacement]
    obj = target()
    refused = f"{cls} object was not created by {cls}.__new__()"
    parameter, use = USES[cls]
    for action, field, recipe in actions:
        expected = Raised(TypeError(refused))
        try:
            if action == "get":
                getattr(obj, field)
            elif action == "set":
                value = builder.value(recipe)
                try:
                    KINDS[FIELDS[cls][field]](value)
                except Exception:  # noqa: BLE001 - a value the field refuses fails first
                    expected = None
                setattr(obj, field, value)
            elif action == "del":
                expected = Raised(AttributeError("can't delete attribute"))
                delattr(obj, field)
            else:
                expected = Raised(TypeError(f"argument '{parameter}': {refused}"))
                use(obj, good)
            return f"{action} {field}: no error"
        except BaseException as e:  # noqa: BLE001
            if expected is not None and (problem := error_matches(expected, e)):
                return f"{action} {field}: {problem}"
    del obj
    return None


def in_child(function, *args):
    """Runs function(*args) in a forked child; its answer, or the signal
    that ended it."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        try:
            answer = function(*args) or ""
        except BaseException as e:  # noqa: BLE001
            answer = f"harness error: {e!r}"
        os.write(write, answer.encode("utf-8", "replace"))
        os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as pipe:
        answer = pipe.read().decode()
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return f"crashed with signal {os.WTERMSIG(status)}"
    return answer or None


def check(case, failure_type, run_twice=True):
    """Runs `case` against the model and the module; None when they agree,
    else a description of the difference."""
    op = case["op"]
    if op[0] == "replaced_new":
        CALLS[0] += len(op[3]) + 1
        return in_child(replaced_new, op, Builder(failure_type))
    with warnings.catch_warnings():
        warnings.simplefilter("error" if case["warnings_as_errors"] else "ignore")
        if op[0] == "attribute":
            error, fields = model_attribute(op, Builder(failure_type))
            outcome, got = run_attribute(op, Builder(failure_type))
            if error is None and outcome is not None:
                return f"raised {outcome!r}, expected success"
            if error is not None:
                if outcome is None:
                    return f"succeeded, expected {error.error!r}"
                if problem := error_matches(error, outcome):
                    return problem
            if not all(same_bits(got[k], v) for k, v in fields.items()):
                return f"fields {got!r}, expected {fields!r}"
            return None
        try:
            expected = model_call(op, Builder(failure_type))
        except Raised as raised:
            expected = raised
        results = []
        twice = run_twice and op[1] not in FIELDS and not isinstance(expected, Raised)
        for _ in range(2 if twice else 1):
            try:
                results.append(("ok", run_call(op, Builder(failure_type))))
            except BaseException as e:  # noqa: BLE001
                results.append(("raise", e))
    kind, value = results[0]
    if isinstance(expected, Raised):
        if kind == "ok":
            return f"returned {value!r}, expected {type(expected.error).__name__}: {expected.error}"
        return error_matches(expected, value)
    if kind == "raise":
        if expected.failure_ok(value):
            return None
        return f"raised {type(value).__name__}: {value}"
    if problem := expected.check(value):
        return problem
    if len(results) == 2 and not (results[1][0] == "ok" and same_bits(results[1][1], value)):
        return f"not deterministic: {value!r} then {results[1][1]!r}"
    return None
