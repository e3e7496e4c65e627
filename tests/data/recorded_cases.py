"""Reproducible calls of the four functions and the exact results they gave.

`cases()` builds a few hundred calls from fixed seeds: point clouds of many
sizes and kinds (noisy arcs, blobs, collinear and coincident points, huge,
tiny and subnormal coordinates, NaN and infinities, unequal lengths) in
several containers, fit_lsq with both methods and several settings, and
ellipse pairs including degenerate ones. Inputs come from `random.Random`
and plain arithmetic only, so they are the same on every platform.

Taubin's fit and the overlap test get their results from OpenBLAS, which
picks a kernel for the processor when it loads (OPENBLAS_CORETYPE overrides
the choice), and kernels round differently. recorded_results.json holds
the bits of the reference kernel, REFERENCE_KERNEL on REFERENCE_MACHINE;
kernel_records.json holds, for each other kernel, only the entries whose
outcome differs from it. A kernel's outcomes are taken in a child process
with OPENBLAS_CORETYPE set, and the child reports the kernel OpenBLAS
actually runs (scipy_openblas_get_corename); a kernel is pinned only where
the processor has every instruction set it needs (KERNELS).

Run as a script to (re)write recorded_results.json (name functions to
re-record only their entries; Taubin's and the overlap test's need the
reference kernel, so a machine that cannot run it refuses them); to record
the entries that differ for each kernel this machine can run, or the ones
named; or, with --compare, to list every case whose outcome moved, without
writing anything:

    python tests/data/recorded_cases.py [function ...]
    python tests/data/recorded_cases.py --kernels [kernel ...]
    python tests/data/recorded_cases.py --compare
"""

import array
import ctypes
import importlib.metadata
import json
import math
import os
import pathlib
import platform
import random
import re
import struct
import subprocess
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
# The two whose results come out of OpenBLAS; the other two do their own
# arithmetic and give the same bits under every kernel.
LAPACK = ("taubin_svd", "check_ellipsoid_intersection")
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


# ---- OpenBLAS kernels -------------------------------------------------------

KERNEL_RECORDS = pathlib.Path(__file__).with_name("kernel_records.json")
REFERENCE_MACHINE = "x86_64"
REFERENCE_KERNEL = "SkylakeX"
# The kernels pinned, by the OPENBLAS_CORETYPE name, each with the
# instruction sets it needs as /proc/cpuinfo names them. Prescott and
# Nehalem run on any x86_64 processor with SSE3, SSE4.2; the others need
# AVX, AVX2 and FMA, AVX-512, AVX-512 BF16. A build may map a name onto
# another kernel (in scipy-openblas32 0.3.34 Zen runs Haswell's, Cooperlake
# SkylakeX's, and Prescott reports itself as Katmai): the record keeps the
# name OpenBLAS reports, and the tests check it.
_AVX512 = ("avx512f", "avx512cd", "avx512bw", "avx512dq", "avx512vl")
KERNELS = {
    "x86_64": {
        "Prescott": ("pni",),
        "Nehalem": ("ssse3", "sse4_1", "sse4_2"),
        "Sandybridge": ("avx",),
        "Haswell": ("avx", "avx2", "fma"),
        "Zen": ("avx", "avx2", "fma"),
        "SkylakeX": ("avx", "avx2", "fma", *_AVX512),
        "Cooperlake": ("avx", "avx2", "fma", *_AVX512, "avx512_bf16"),
    },
    # The kernels OpenBLAS picks under qemu's processor models (cortex-a35,
    # cortex-a53, cortex-a57, a64fx, neoverse-n1, max) and two more SVE
    # kernels; what each needs, as Linux's HWCAP bits name it.
    "aarch64": {
        "ARMV8": ("asimd",),
        "CORTEXA53": ("asimd",),
        "CORTEXA57": ("asimd",),
        "NEOVERSEN1": ("asimd",),
        "ARMV8SVE": ("asimd", "sve"),
        "NEOVERSEV1": ("asimd", "sve"),
        "A64FX": ("asimd", "sve"),
        "ARMV9SME": ("asimd", "sve", "sme"),
    },
}
# The bits of AT_HWCAP and AT_HWCAP2 (Linux's arm64 hwcap.h) for those names.
_ARM_HWCAPS = {"asimd": (16, 1), "sve": (16, 22), "sme": (26, 23)}
# A child runs every LAPACK case in well under a second; this bounds a hang.
CHILD_SECONDS = 300


def lapack_cases():
    return [case for case in cases() if case["function"] in LAPACK]


def cpu_features():
    """The processor's instruction sets: as /proc/cpuinfo lists them on x86
    ("flags"); on Arm as the kernel's auxiliary vector says, which an
    emulator presents for the processor it emulates, where /proc/cpuinfo
    is the host's. None where they cannot be read."""
    if platform.machine() == "aarch64":
        try:
            getauxval = ctypes.CDLL(None).getauxval
        except (OSError, AttributeError):
            return None
        getauxval.restype = ctypes.c_ulong
        getauxval.argtypes = [ctypes.c_ulong]
        return {name for name, (key, bit) in _ARM_HWCAPS.items() if getauxval(key) >> bit & 1}
    try:
        text = pathlib.Path("/proc/cpuinfo").read_text()
    except OSError:
        return None
    for line in text.splitlines():
        name, _, value = line.partition(":")
        if name.strip() in ("flags", "Features"):
            return set(value.split())
    return None


def missing_features(kernel, machine=None):
    """The instruction sets `kernel` needs that this processor lacks (all of
    them when the processor's cannot be read)."""
    needed = KERNELS.get(machine or platform.machine(), {}).get(kernel, ())
    have = cpu_features()
    return list(needed) if have is None else [f for f in needed if f not in have]


def runnable_kernels():
    """The kernels of KERNELS this processor can run, in table order."""
    return [k for k in KERNELS.get(platform.machine(), {}) if not missing_features(k)]


def openblas_corename():
    """The kernel the loaded OpenBLAS runs, by its own name; None if the
    LAPACK is not scipy-openblas32's."""
    try:
        import scipy_openblas32
    except ImportError:
        return None
    path = os.path.join(scipy_openblas32.get_lib_dir(), f"lib{scipy_openblas32.get_library()}.so")
    try:
        corename = ctypes.CDLL(path).scipy_openblas_get_corename
    except (OSError, AttributeError):
        return None
    corename.restype = ctypes.c_char_p
    return corename().decode()


def _print_outcomes():
    """The child's side of pinned(): the kernel and every LAPACK outcome."""
    outcomes = {case["id"]: run(case) for case in lapack_cases()}
    print(json.dumps({"corename": openblas_corename(), "outcomes": outcomes}))


def start_pinned(kernel):
    """A child process that runs the LAPACK cases under `kernel`; pinned()
    takes its answer. Started apart so that several run at once."""
    env = {**os.environ, "OPENBLAS_CORETYPE": kernel}
    return subprocess.Popen(
        [sys.executable, __file__, "--outcomes"],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        stdin=subprocess.DEVNULL,
    )


def pinned(child):
    """(corename, {case id: outcome}) from a child of start_pinned()."""
    try:
        out, err = child.communicate(timeout=CHILD_SECONDS)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        raise RuntimeError(f"the pinned child did not end within {CHILD_SECONDS} s") from None
    if child.returncode != 0:
        raise RuntimeError(f"the pinned child failed (exit {child.returncode}):\n{err.decode('utf-8', 'replace')}")
    answer = json.loads(out)
    return answer["corename"], answer["outcomes"]


def reference():
    """{case id: outcome} of the reference records, without the case."""
    recorded = json.loads(RESULTS.read_text())
    return {i: {k: v for k, v in entry.items() if k != "case"} for i, entry in recorded.items()}


def kernel_records():
    """{machine: {kernel: {"corename", "differs"}}}. The file names, for a
    kernel whose outcomes are another's, that kernel ("same_as") instead of
    repeating its entries."""
    records = json.loads(KERNEL_RECORDS.read_text()) if KERNEL_RECORDS.exists() else {}
    for kernels in records.values():
        for record in kernels.values():
            if "same_as" in record:
                record["differs"] = kernels[record.pop("same_as")]["differs"]
    return records


def kernel_record(kernel, machine=None):
    """{"corename", "differs"} recorded for `kernel` on `machine`, or None."""
    return kernel_records().get(machine or platform.machine(), {}).get(kernel)


def expected_under(kernel, machine=None, base=None):
    """{case id: outcome} of every LAPACK case under `kernel`, or None when
    it has no record."""
    record = kernel_record(kernel, machine)
    if record is None:
        return None
    base = reference() if base is None else base
    return {case["id"]: record["differs"].get(case["id"], base[case["id"]]) for case in lapack_cases()}


def record_of_corename(corename, machine=None):
    """The pinned name whose record was made under the kernel OpenBLAS calls
    `corename`, or None."""
    for kernel, record in kernel_records().get(machine or platform.machine(), {}).items():
        if record["corename"] == corename:
            return kernel
    return None


# ---- recording and comparing ------------------------------------------------


def moved_cases():
    """([(case id, recorded outcome, outcome now, kernel)], [kernels with
    no record]): every case that moved, our own arithmetic in this process,
    LAPACK's under each kernel this machine can run that has a record (in
    this process against the reference where no kernel is listed for the
    machine)."""
    recorded = reference()
    moved = []
    listed = bool(KERNELS.get(platform.machine()))
    for case in cases():
        if case["function"] in LAPACK and listed:
            continue
        got = run(case)
        if got != recorded.get(case["id"]):
            moved.append((case["id"], recorded.get(case["id"], {}), got, None))
    children = {k: start_pinned(k) for k in runnable_kernels() if kernel_record(k) is not None}
    unrecorded = [k for k in runnable_kernels() if k not in children]
    for kernel, child in children.items():
        corename, outcomes = pinned(child)
        expected = expected_under(kernel, base=recorded)
        if corename != kernel_record(kernel)["corename"]:
            moved.append(
                (f"kernel {kernel}", {"corename": kernel_record(kernel)["corename"]}, {"corename": corename}, kernel)
            )
            continue
        moved += [(i, expected[i], got, kernel) for i, got in outcomes.items() if got != expected[i]]
    return moved, unrecorded


def compare():
    """Prints every moved case, with the bits before and after; 1 if any moved."""
    moved, unrecorded = moved_cases()
    total = len(cases())
    for case_id, expected, got, kernel in moved:
        under = f" under {kernel}" if kernel else ""
        if "corename" in got:
            print(f"moved {case_id}: OpenBLAS now runs {got['corename']}, recorded {expected['corename']}")
            continue
        print(f"moved {case_id}{under}\n  recorded {_hex(expected)}\n  now      {_hex(got)}")
        if expected.get("stderr") != got.get("stderr"):
            print(f"  fd 2 recorded {expected.get('stderr')!r}\n  fd 2 now      {got.get('stderr')!r}")
    by_function = {}
    for case_id, _, _, _ in moved:
        function = case_id.split("-", 1)[-1]
        by_function[function] = by_function.get(function, 0) + 1
    detail = ", ".join(f"{n} {function}" for function, n in sorted(by_function.items()))
    kernels = [k for k in runnable_kernels() if k not in unrecorded]
    print(f"{len(moved)} recorded outcomes of {total} cases moved" + (f" ({detail})" if detail else ""))
    print(f"LAPACK's compared under {', '.join(kernels) or 'no kernel'} on {platform.machine()}")
    if unrecorded:
        print(f"no record for {', '.join(unrecorded)}: `python tests/data/recorded_cases.py --kernels` makes them")
    print(f"recorded with {OPENBLAS} {recorded_openblas()}; this run has {installed_version(OPENBLAS)}")
    return 1 if moved else 0


def _write_kernel_records(records):
    compact = {}
    for machine, kernels in records.items():
        order = [k for k in KERNELS.get(machine, {}) if k in kernels] + sorted(
            set(kernels) - set(KERNELS.get(machine, {}))
        )
        compact[machine] = {}
        for n, kernel in enumerate(order):
            record = kernels[kernel]
            same = next((k for k in order[:n] if kernels[k]["differs"] == record["differs"]), None)
            compact[machine][kernel] = {"corename": record["corename"], "same_as": same} if same else dict(record)
    KERNEL_RECORDS.write_text(json.dumps(compact, indent=1, sort_keys=True) + "\n")


def record_kernels(kernels, base=None):
    """Records, for each kernel named, the LAPACK outcomes that differ from
    the reference; the reference kernel itself must differ in none."""
    base = reference() if base is None else base
    machine = platform.machine()
    unknown = [k for k in kernels if k not in KERNELS.get(machine, {})]
    if unknown:
        sys.exit(f"unknown kernels on {machine}: {unknown}; known: {list(KERNELS.get(machine, {}))}")
    lacking = {k: missing_features(k) for k in kernels if missing_features(k)}
    if lacking:
        sys.exit(f"this processor cannot run {lacking} (instruction sets it lacks)")
    records = kernel_records()
    children = {k: start_pinned(k) for k in kernels}
    for kernel, child in children.items():
        corename, outcomes = pinned(child)
        differs = {i: got for i, got in outcomes.items() if got != base[i]}
        if (machine, kernel) == (REFERENCE_MACHINE, REFERENCE_KERNEL) and differs:
            sys.exit(f"the reference kernel {kernel} differs from recorded_results.json in {sorted(differs)}")
        records.setdefault(machine, {})[kernel] = {"corename": corename, "differs": differs}
        print(f"{machine} {kernel} (OpenBLAS runs {corename}): {len(differs)} LAPACK outcomes differ")
    _write_kernel_records(records)


def _rebase_kernel_records(old, new):
    """Keeps every kernel's outcomes when the reference moves from `old` to
    `new`: each record's differences are taken against the new reference."""
    records = kernel_records()
    ids = [case["id"] for case in lapack_cases() if case["id"] in old]
    for kernels in records.values():
        for record in kernels.values():
            full = {i: record["differs"].get(i, old[i]) for i in ids}
            record["differs"] = {i: v for i, v in full.items() if v != new[i]}
    _write_kernel_records(records)


def main(only):
    recorded = json.loads(RESULTS.read_text()) if RESULTS.exists() else {}
    old = reference() if RESULTS.exists() else {}
    wanted = [case for case in cases() if not only or case["function"] in only]
    lapack = [case for case in wanted if case["function"] in LAPACK]
    outcomes = {}
    if lapack:
        here = platform.machine()
        if here != REFERENCE_MACHINE or missing_features(REFERENCE_KERNEL):
            sys.exit(
                f"{', '.join(sorted({c['function'] for c in lapack}))}: the reference bits are "
                f"{REFERENCE_KERNEL}'s on {REFERENCE_MACHINE}, which this machine cannot run"
            )
        corename, outcomes = pinned(start_pinned(REFERENCE_KERNEL))
        if corename != REFERENCE_KERNEL:
            sys.exit(f"pinned {REFERENCE_KERNEL}, but OpenBLAS runs {corename}")
    for case in wanted:
        outcome = outcomes[case["id"]] if case["function"] in LAPACK else run(case)
        recorded[case["id"]] = {"case": {k: v for k, v in case.items() if k != "id"}, **outcome}
    RESULTS.write_text(json.dumps(recorded, indent=1, sort_keys=True) + "\n")
    note_openblas()
    print(f"{len(recorded)} entries in {RESULTS}")
    if lapack and old:
        # The other kernels' records keep their outcomes, now against the
        # new reference; those this machine runs are recorded afresh, and
        # the rest are named: their bits may have moved too.
        _rebase_kernel_records(old, reference())
        record_kernels(runnable_kernels())
        stale = [
            f"{machine} {kernel}"
            for machine, kernels in kernel_records().items()
            for kernel in kernels
            if machine != platform.machine() or kernel not in runnable_kernels()
        ]
        if stale:
            print(
                f"not recorded again here: {', '.join(stale)} (`--kernels` on such a machine, or aarch64.py --record)"
            )


if __name__ == "__main__":
    if sys.argv[1:] == ["--compare"]:
        sys.exit(compare())
    if sys.argv[1:] == ["--outcomes"]:
        _print_outcomes()
        sys.exit(0)
    if sys.argv[1:2] == ["--kernels"]:
        record_kernels(sys.argv[2:] or runnable_kernels())
        sys.exit(0)
    unknown = set(sys.argv[1:]) - set(FUNCTIONS)
    if unknown:
        sys.exit(f"unknown functions: {sorted(unknown)}")
    main(set(sys.argv[1:]))
