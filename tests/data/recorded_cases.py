"""Reproducible calls of the four functions and the exact results they gave.

`cases()` builds a few hundred calls from fixed seeds: point clouds of many
sizes and kinds (noisy arcs, blobs, collinear and coincident points, huge,
tiny and subnormal coordinates, NaN and infinities, unequal lengths) in
several containers, fit_lsq with both methods and several settings, and
ellipse pairs including degenerate ones. Inputs come from `random.Random`
and plain arithmetic only, so they are the same on every platform.

Run as a script to (re)write recorded_results.json beside it; name
functions to re-record only their entries; or, with --compare, to list every
case whose outcome moved, without writing anything:

    python tests/data/recorded_cases.py [function ...]
    python tests/data/recorded_cases.py --compare
"""

import array
import importlib.metadata
import json
import math
import os
import pathlib
import random
import re
import struct
import sys
import tempfile

import numpy as np

import curvalo

RESULTS = pathlib.Path(__file__).with_name("recorded_results.json")
# The OpenBLAS build that gave (or was last checked to give) those bits:
# Taubin's results come from its dgesvd_, so another build can move them.
RECORDED_WITH = pathlib.Path(__file__).with_name("recorded_with.json")
OPENBLAS = "scipy-openblas32"
FUNCTIONS = ("fit_geometrical", "fit_lsq", "taubin_svd", "check_ellipsoid_intersection")
_FAILURE_REPORT = re.compile(r"curvalo: internal failure in thread .*?repeat the call\n", re.S)


# ---- inputs -----------------------------------------------------------------


def _unit_circle_point(rng, t_range):
    # Rational parametrisation of the unit circle: no libm, so the inputs are
    # the same bits everywhere.
    t = (rng.random() * 2.0 - 1.0) * t_range
    return (1.0 - t * t) / (1.0 + t * t), (2.0 * t) / (1.0 + t * t)


def cloud(seed, n, kind):
    rng = random.Random(seed)
    cx = rng.random() * 100.0 - 50.0
    cy = rng.random() * 100.0 - 50.0
    r = 0.5 + rng.random() * 20.0
    noise = r * 0.02
    xs, ys = [], []
    for _ in range(n):
        if kind == "blob":
            xs.append(cx + (rng.random() - 0.5) * r)
            ys.append(cy + (rng.random() - 0.5) * r)
            continue
        u, v = _unit_circle_point(rng, 0.6 if kind == "arc" else 4.0)
        xs.append(cx + r * u + (rng.random() - 0.5) * noise)
        ys.append(cy + r * v + (rng.random() - 0.5) * noise)
    if kind == "collinear":
        ys = [2.0 * x - 3.0 for x in xs]
    elif kind == "coincident":
        xs, ys = [cx] * n, [cy] * n
    elif kind == "integers":
        xs, ys = [float(round(x * 10.0)) for x in xs], [float(round(y * 10.0)) for y in ys]
    elif kind == "huge":
        xs, ys = [x * 1e200 for x in xs], [y * 1e200 for y in ys]
    elif kind == "large":
        xs, ys = [x * 1e150 for x in xs], [y * 1e150 for y in ys]
    elif kind == "subnormal":
        xs, ys = [x * 1e-310 for x in xs], [y * 1e-310 for y in ys]
    elif kind == "tiny":
        xs, ys = [x * 1e-160 for x in xs], [y * 1e-160 for y in ys]
    elif kind == "offset":
        xs, ys = [x + 1e8 for x in xs], [y - 3e7 for y in ys]
    elif kind == "outliers" and n:
        for k in range(max(1, n // 50)):
            xs[rng.randrange(n)] = 1e15 * (k + 1)
    elif kind in ("nan", "inf", "-inf") and n:
        value = {"nan": math.nan, "inf": math.inf, "-inf": -math.inf}[kind]
        (xs if rng.random() < 0.5 else ys)[rng.randrange(n)] = value
    return xs, ys


def container(values, how):
    """The same coordinates in the containers a caller may pass."""
    with np.errstate(all="ignore"):  # huge values overflow float32 and int64 on purpose
        return _container(values, how)


def _container(values, how):
    if how == "list":
        return list(values)
    if how == "tuple":
        return tuple(values)
    if how == "array":
        return np.array(values, dtype=np.float64)
    if how == "strided":
        wide = np.zeros(2 * len(values) + 1)
        wide[1::2] = values
        return wide[1::2]
    if how == "reversed":
        return np.array(values[::-1], dtype=np.float64)[::-1]
    if how == "float32":
        return np.array(values, dtype=np.float32)
    if how == "int64":
        return np.clip(np.nan_to_num(np.array(values, dtype=np.float64)), -1e18, 1e18).astype(np.int64)
    if how == "array.array":
        return array.array("d", values)
    if how == "memoryview":
        return memoryview(array.array("d", values))
    raise ValueError(how)


def ellipse(rng, degenerate=None):
    e = [
        rng.random() * 20.0 - 10.0,
        rng.random() * 20.0 - 10.0,
        0.1 + rng.random() * 5.0,
        0.1 + rng.random() * 5.0,
        rng.random() * 14.0 - 7.0,
    ]
    if degenerate is not None:
        field, value = degenerate
        e[field] = value
    return e


# ---- cases ------------------------------------------------------------------

SIZES = (0, 1, 2, 3, 4, 5, 7, 10, 16, 31, 64, 100, 257, 1000, 4096)
KINDS = (
    "circle",
    "arc",
    "blob",
    "collinear",
    "coincident",
    "integers",
    "huge",
    "large",
    "subnormal",
    "tiny",
    "offset",
    "outliers",
    "nan",
    "inf",
    "-inf",
)
CONTAINERS = ("list", "tuple", "array", "strided", "reversed", "float32", "int64", "array.array", "memoryview")


def _point_cases(function, seed, count, sizes):
    rng = random.Random(seed)
    out = []
    for k in range(count):
        n = sizes[k % len(sizes)]
        kind = KINDS[rng.randrange(len(KINDS))] if k >= len(KINDS) else KINDS[k]
        how = CONTAINERS[rng.randrange(len(CONTAINERS))] if k % 3 else "list"
        # A few calls with lists of unequal length.
        n_ys = n + (1 if k % 17 == 5 else -1 if k % 19 == 7 and n else 0)
        out.append({"function": function, "seed": seed * 1000 + k, "n": n, "n_ys": n_ys, "kind": kind, "how": how})
    return out


def _lsq_cases():
    rng = random.Random(3)
    out = []
    settings = [
        {},
        {"max_iters": 0},
        {"max_iters": 1},
        {"max_iters": 5},
        {"precision": 1e-4},
        {"precision": 0.5},
        {"precision": 0.0},
        {"method": "nelder_mead"},
        {"method": "nelder_mead", "max_iters": 0},
        {"method": "nelder_mead", "max_iters": 7},
        {"method": "nelder_mead", "n_vertices": 2},
        {"method": "nelder_mead", "n_vertices": 3, "max_iters": 200},
        {"method": "nelder_mead", "n_vertices": 40},
        {"method": "nelder_mead", "n_vertices": 127, "max_iters": 50},
        {"method": "nelder_mead", "n_vertices": 1, "max_iters": 0},
        {"method": "nelder_mead", "n_vertices": 0},
        {"method": "LBFGS"},
    ]
    for k in range(130):
        s = settings[k % len(settings)]
        n = (2, 3, 5, 10, 31, 100, 257, 1000, 3000)[rng.randrange(9)]
        kind = KINDS[rng.randrange(len(KINDS))] if k % 4 == 3 else ("circle", "arc", "blob")[k % 3]
        how = ("list", "array", "strided", "tuple", "float32")[k % 5]
        n_ys = n + (1 if k % 23 == 11 else 0)
        out.append(
            {"function": "fit_lsq", "seed": 3000 + k, "n": n, "n_ys": n_ys, "kind": kind, "how": how, "params": s}
        )
    # The many-points warning of Nelder-Mead, and large clouds on both paths.
    for k, (n, method) in enumerate(((10001, "nelder_mead"), (10000, "nelder_mead"), (20000, "lbfgs"))):
        out.append(
            {
                "function": "fit_lsq",
                "seed": 3900 + k,
                "n": n,
                "n_ys": n,
                "kind": "arc",
                "how": "array",
                "params": {"method": method, "max_iters": 60},
            }
        )
    return out


def _ellipse_cases():
    rng = random.Random(4)
    inf, nan = math.inf, math.nan
    degenerate = [
        None,
        None,
        None,
        (2, inf),
        (3, inf),
        (2, 0.0),
        (3, 1e200),
        (2, 1e-200),
        (0, nan),
        (4, nan),
        (2, -3.0),
    ]
    tolerances = [None, 1e-4, 1e-8, 0.3, 2.0, nan, 0.0, -1.0, 1e-12]
    out = []
    for k in range(110):
        which = k % 3  # 0: degenerate A, 1: degenerate B, 2: both plain
        deg = degenerate[rng.randrange(len(degenerate))]
        out.append(
            {
                "function": "check_ellipsoid_intersection",
                "seed": 4000 + k,
                "degenerate": [deg if which == 0 else None, deg if which == 1 else None],
                "tolerance": tolerances[k % len(tolerances)] if k % 2 else None,
                "same": k % 29 == 3,
            }
        )
    return out


def cases():
    out = []
    out += _point_cases("fit_geometrical", 1, 110, SIZES + (10000, 65537))
    out += _point_cases("taubin_svd", 2, 100, SIZES)
    out += _lsq_cases()
    out += _ellipse_cases()
    for i, case in enumerate(out):
        case["id"] = f"{i:03d}-{case['function']}"
    return out


def recorded_openblas():
    return json.loads(RECORDED_WITH.read_text())[OPENBLAS]


def note_openblas():
    """Records the OpenBLAS build of this run as the one the bits hold."""
    RECORDED_WITH.write_text(json.dumps({OPENBLAS: installed_version(OPENBLAS)}, indent=1) + "\n")


def installed_version(package):
    try:
        return importlib.metadata.version(package)
    except importlib.metadata.PackageNotFoundError:
        return None


# ---- running ----------------------------------------------------------------


def _arguments(case):
    if case["function"] == "check_ellipsoid_intersection":
        rng = random.Random(case["seed"])
        a = ellipse(rng, case["degenerate"][0])
        b = list(a) if case["same"] else ellipse(rng, case["degenerate"][1])
        args = [curvalo.Ellipsoid(*a), curvalo.Ellipsoid(*b)]
        if case["tolerance"] is not None:
            p = curvalo.EllipsoidIntersectionParameters()
            p.tolerance = case["tolerance"]
            args.append(p)
        return args
    xs, _ = cloud(case["seed"], case["n"], case["kind"])
    _, ys = cloud(case["seed"], case["n_ys"], case["kind"])
    args = [container(xs, case["how"]), container(ys, case["how"])]
    if "params" in case:
        p = curvalo.FitCircleParams()
        for name, value in case["params"].items():
            setattr(p, name, value)
        args.append(p)
    return args


def bits(value):
    return struct.pack(">d", value).hex()


def run(case):
    """The outcome of one case: result bits or exception, and the text on fd 2."""
    args = _arguments(case)
    function = getattr(curvalo, case["function"])
    with tempfile.TemporaryFile() as sink:
        saved = os.dup(2)
        os.dup2(sink.fileno(), 2)
        try:
            try:
                value = function(*args)
                outcome = {"result": [bits(v) for v in value] if isinstance(value, list) else bits(value)}
            except (KeyboardInterrupt, SystemExit):
                raise
            except BaseException as exc:  # InternalFailure derives from BaseException
                outcome = {"error": type(exc).__name__, "message": str(exc)}
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        sink.seek(0)
        text = sink.read().decode("utf-8", "replace")
    # The failure report names a source line, which moves with edits.
    outcome["stderr"] = _FAILURE_REPORT.sub("<internal failure report>", text)
    return outcome


def _hex(outcome):
    """Result bits shown as float.hex, for a reader."""
    result = outcome.get("result")
    if result is None:
        return f"{outcome.get('error')}: {outcome.get('message')!r}"
    values = [result] if isinstance(result, str) else result
    return ", ".join(float.hex(struct.unpack(">d", bytes.fromhex(v))[0]) for v in values)


def moved_cases():
    """(case id, recorded outcome, outcome now) for every case that moved."""
    recorded = json.loads(RESULTS.read_text())
    moved = []
    for case in cases():
        expected = {k: v for k, v in recorded.get(case["id"], {}).items() if k != "case"}
        got = run(case)
        if got != expected:
            moved.append((case["id"], expected, got))
    return moved


def compare():
    """Prints every moved case, with the bits before and after; 1 if any moved."""
    moved = moved_cases()
    total = len(cases())
    for case_id, expected, got in moved:
        print(f"moved {case_id}\n  recorded {_hex(expected)}\n  now      {_hex(got)}")
        if expected.get("stderr") != got.get("stderr"):
            print(f"  fd 2 recorded {expected.get('stderr')!r}\n  fd 2 now      {got.get('stderr')!r}")
    by_function = {}
    for case_id, _, _ in moved:
        function = case_id.split("-", 1)[1]
        by_function[function] = by_function.get(function, 0) + 1
    detail = ", ".join(f"{n} {function}" for function, n in sorted(by_function.items()))
    print(f"{len(moved)} of {total} recorded cases moved" + (f" ({detail})" if detail else ""))
    print(f"recorded with {OPENBLAS} {recorded_openblas()}; this run has {installed_version(OPENBLAS)}")
    return 1 if moved else 0


def main(only):
    recorded = json.loads(RESULTS.read_text()) if RESULTS.exists() else {}
    for case in cases():
        if only and case["function"] not in only:
            continue
        recorded[case["id"]] = {"case": {k: v for k, v in case.items() if k != "id"}, **run(case)}
    RESULTS.write_text(json.dumps(recorded, indent=1, sort_keys=True) + "\n")
    note_openblas()
    print(f"{len(recorded)} entries in {RESULTS}")


if __name__ == "__main__":
    if sys.argv[1:] == ["--compare"]:
        sys.exit(compare())
    unknown = set(sys.argv[1:]) - set(FUNCTIONS)
    if unknown:
        sys.exit(f"unknown functions: {sorted(unknown)}")
    main(set(sys.argv[1:]))
