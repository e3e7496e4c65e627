"""curvalo against the NumPy/SciPy recipes a Python user would pick instead,
measured interleaved in one run on six clouds per size. Prints a table of
ratios, peer time / curvalo time (above 1: curvalo is faster), median and
range over the clouds where both sides gave the same answer, with the
evaluation counts; the clouds where either side missed; then the columns of
pandas, polars and xarray against the ndarrays they hold (those libraries
that are installed), the per-point kernels of every variant against the
floor of this machine, and the NumPy statistic for scale.

    python benchmarks/run.py [--full] [--kernel PATH] [--counts PATH]
                             [--write FILE] [--only NAME ...] [--sizes N ...]

--full adds 10^6 points; --kernel runs the C++ statistic benchmark at PATH
(from 10^2 to 10^7 points); --counts counts curvalo's evaluations with the
C++ program at PATH; --write also writes the tables, with the machine and
the date, to FILE; --only and --sizes run some of the comparisons (lbfgs,
nelder_mead, centroid, taubin, overlap) at some sizes, and nothing else.
"""

import argparse
import contextlib
import importlib
import importlib.util
import math
import os
import pathlib
import platform
import re
import statistics
import struct
import subprocess
import tempfile
import time

# One BLAS thread for every library in the process, before any loads it: on
# a shared machine OpenBLAS's spinning worker threads slowed SciPy's
# L-BFGS-B twentyfold on 100 points, which would flatter curvalo.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import curvalo  # noqa: E402

import peers  # noqa: E402
from timing import interleaved  # noqa: E402

SIZES = (100, 10_000, 100_000)
FULL_SIZES = SIZES + (1_000_000,)
# The statistic kernels against their floor, at every size.
KERNEL_SIZES = (100, 1_000, 10_000, 100_000, 1_000_000, 10_000_000)

# Two fits reach the same cost when they agree within this share.
SAME_COST = 1e-3


def noisy_arc(n, seed=5):
    """The cloud of the container table: 270° of radius 10, noise 0.1."""
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, 1.5 * math.pi, n)
    r = 10.0 + rng.normal(0.0, 0.1, n)
    return 2.0 + r * np.cos(t), -1.0 + r * np.sin(t)


def cloud(n, degrees, radius, seed):
    """n points on `degrees` of the circle of `radius` about
    (0.3 radius, -0.2 radius), radial noise of 1 % of the radius."""
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, math.radians(degrees), n)
    r = radius * (1.0 + rng.normal(0.0, 0.01, n))
    return 0.3 * radius + r * np.cos(t), -0.2 * radius + r * np.sin(t)


# (name, degrees, radius): the clouds every comparison runs on, at each size.
CLOUDS = [(f"{degrees}°, r {radius}", degrees, radius) for degrees in (360, 90, 30) for radius in (1.0, 1000.0)]


@contextlib.contextmanager
def quiet_fd2():
    """Nelder-Mead warns on fd 2 for more than 10000 points, once per call."""
    saved = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(null)


NELDER_MEAD = curvalo.FitCircleParams()
NELDER_MEAD.method = "nelder_mead"


def centre_of(result):
    """The centre a call returned: curvalo's list, or SciPy's result."""
    return [float(v) for v in (result.x if hasattr(result, "x") else result)]


def same_cost(ours, peer, xs, ys):
    """(verdict, our cost, peer cost) of two minimisations of the statistic:
    "same" within SAME_COST, else who missed (the higher cost)."""
    f_ours, f_peer = peers.spread(centre_of(ours), xs, ys), peers.spread(centre_of(peer), xs, ys)
    if not (math.isfinite(f_ours) and math.isfinite(f_peer)):
        verdict = "same" if f_ours == f_peer else ("curvalo missed" if not math.isfinite(f_ours) else "peer missed")
    elif abs(f_ours - f_peer) <= SAME_COST * max(abs(f_ours), abs(f_peer)):
        verdict = "same"
    else:
        verdict = "curvalo missed" if f_ours > f_peer else "peer missed"
    return verdict, f_ours, f_peer


def same_centre(ours, peer, xs, ys, radius):
    """The same computation on both sides: centres within 1e-6 radii."""
    a, b = centre_of(ours), centre_of(peer)
    gap = math.hypot(a[0] - b[0], a[1] - b[1])
    return ("same" if gap <= 1e-6 * radius else "differ"), gap, 0.0


# (label, key, sizes it runs at (None: all), curvalo call, peer call, the
# judge of their answers, the method counted by curvalo_fit_counts); each
# call takes (arrays, lists) of the same cloud.
ROWS = [
    (
        "`fit_lsq` L-BFGS (lists) vs SciPy L-BFGS-B",
        "lbfgs",
        None,
        lambda a, lst: curvalo.fit_lsq(*lst),
        lambda a, lst: peers.scipy_lbfgs(*a),
        "cost",
        "lbfgs",
    ),
    (
        "`fit_lsq` L-BFGS (float64 arrays) vs SciPy L-BFGS-B",
        "lbfgs",
        None,
        lambda a, lst: curvalo.fit_lsq(*a),
        lambda a, lst: peers.scipy_lbfgs(*a),
        "cost",
        "lbfgs",
    ),
    (
        "`fit_lsq` Nelder–Mead (lists) vs SciPy Nelder–Mead",
        "nelder_mead",
        SIZES,
        lambda a, lst: curvalo.fit_lsq(*lst, NELDER_MEAD),
        lambda a, lst: peers.scipy_nelder_mead(*a),
        "cost",
        "nelder_mead",
    ),
    (
        "`fit_geometrical` (float64 arrays) vs `numpy.mean`",
        "centroid",
        None,
        lambda a, lst: curvalo.fit_geometrical(*a),
        lambda a, lst: peers.numpy_centroid(*a),
        "centre",
        None,
    ),
    (
        "`fit_geometrical` (lists) vs `numpy.mean` of the lists",
        "centroid",
        None,
        lambda a, lst: curvalo.fit_geometrical(*lst),
        lambda a, lst: peers.numpy_centroid(*lst),
        "centre",
        None,
    ),
    (
        "`taubin_svd` (lists) vs NumPy Taubin (SVD)",
        "taubin",
        SIZES,
        lambda a, lst: curvalo.taubin_svd(*lst),
        lambda a, lst: peers.numpy_taubin(*lst),
        "centre",
        None,
    ),
    (
        "`taubin_svd` (float64 arrays) vs NumPy Taubin (SVD)",
        "taubin",
        None,
        lambda a, lst: curvalo.taubin_svd(*a),
        lambda a, lst: peers.numpy_taubin(*a),
        "centre",
        None,
    ),
]


def curvalo_evaluations(counts, method, xs, ys, ours):
    """The statistic's evaluations in curvalo's fit, from the counting build
    of the same fit; None without one, or if its centre has other bits."""
    if counts is None or method is None:
        return None
    with tempfile.NamedTemporaryFile(suffix=".cloud") as f:
        f.write(struct.pack("<Q", len(xs)) + np.asarray(xs, "<f8").tobytes() + np.asarray(ys, "<f8").tobytes())
        f.flush()
        out = subprocess.run([counts, f.name, method], capture_output=True, text=True, check=True).stdout.split()
    centre = [struct.unpack(">d", bytes.fromhex(h))[0] for h in out[:2]]
    return int(out[2]) if centre == centre_of(ours) else None


def spread_of(values):
    """median (lowest–highest)"""
    return f"{statistics.median(values):.2f}× ({min(values):.2f}–{max(values):.2f})"


def table(sizes, counts=None, keys=None, out=print):
    """Each comparison on every cloud of every size: the median and range of
    peer time / curvalo time over the clouds where both answered alike, how
    many those are, and the median evaluations of each side. Returns the
    rows of times and the clouds where an answer differed."""
    header = "| call | " + " | ".join(f"n = {n:,}".replace(",", " ") for n in sizes) + " |"
    out(header)
    out("|---" * (len(sizes) + 1) + "|")
    clouds = {}
    for n in sizes:
        for c, (name, degrees, radius) in enumerate(CLOUDS):
            xs, ys = cloud(n, degrees, radius, seed=100 + c)
            clouds[n, name] = ((xs, ys), (xs.tolist(), ys.tolist()), radius)
    times, misses = [], []
    for label, key, only, ours, peer, judge, method in ROWS:
        if keys is not None and key not in keys:
            continue
        cells = []
        for n in sizes:
            if only is not None and n not in only:
                cells.append("–")
                continue
            ratios, evals_ours, evals_peer = [], [], []
            for name, _, _ in CLOUDS:
                arrays, lists, radius = clouds[n, name]
                with quiet_fd2():
                    a_ours, a_peer = ours(arrays, lists), peer(arrays, lists)
                    t_ours, t_peer = interleaved(lambda: ours(arrays, lists), lambda: peer(arrays, lists), budget=1.0)
                if judge == "cost":
                    verdict, f_ours, f_peer = same_cost(a_ours, a_peer, *arrays)
                else:
                    verdict, f_ours, f_peer = same_centre(a_ours, a_peer, *arrays, radius)
                e_ours = curvalo_evaluations(counts, method, *arrays, a_ours)
                e_peer = getattr(a_peer, "nfev", None)
                times.append((label, n, name, t_ours, t_peer, e_ours, e_peer, verdict))
                if verdict == "same":
                    ratios.append(t_peer / t_ours)
                    if e_ours is not None:
                        evals_ours.append(e_ours)
                    if e_peer is not None:
                        evals_peer.append(e_peer)
                else:
                    misses.append((label, n, name, verdict, f_ours, f_peer, t_peer / t_ours, e_ours, e_peer))
            cell = spread_of(ratios) if ratios else "no cloud alike"
            cell += f", {len(ratios)}/{len(CLOUDS)} clouds"
            if evals_ours or evals_peer:
                mine = f"{statistics.median(evals_ours):.0f}" if evals_ours else "?"
                theirs = f"{statistics.median(evals_peer):.0f}" if evals_peer else "?"
                cell += f"; evaluations {mine} vs {theirs}"
            cells.append(cell)
        out(f"| {label} | " + " | ".join(cells) + " |")

    if keys is None or "overlap" in keys:
        a, b = (0.0, 0.0, 2.0, 1.0, 0.3), (3.0, 1.0, 1.5, 0.5, 1.2)
        ea, eb = curvalo.Ellipsoid(*a), curvalo.Ellipsoid(*b)
        t_ours, t_peer = interleaved(
            lambda: curvalo.check_ellipsoid_intersection(ea, eb), lambda: peers.scipy_overlap(a, b)
        )
        times.append(("`check_ellipsoid_intersection`", 0, "one pair", t_ours, t_peer, None, None, "same"))
        rest = " | ".join("" for _ in sizes[1:])
        out(
            f"| `check_ellipsoid_intersection` vs SciPy bounded search + `numpy.linalg.inv` (one pair) | "
            f"{t_peer / t_ours:.2f}× | {rest} |"
        )
    return times, misses


def misses_table(misses, out=print):
    """The clouds left out of the ratios: who missed, both costs, the ratio
    that would have counted, and the evaluations."""
    if not misses:
        out("Every cloud gave both sides the same answer.")
        return
    out(
        "| call | n | cloud | verdict | curvalo's cost (or gap) | peer's cost "
        "| peer time / curvalo time | evaluations |"
    )
    out("|---|---|---|---|---|---|---|---|")
    for label, n, name, verdict, f_ours, f_peer, ratio, e_ours, e_peer in misses:
        evals = f"{e_ours if e_ours is not None else '?'} vs {e_peer if e_peer is not None else '?'}"
        out(f"| {label} | {n:,} | {name} | {verdict} | {f_ours:.6g} | {f_peer:.6g} | {ratio:.2f}× | {evals} |")


# (label, library, the container holding an ndarray's values)
CONTAINERS = [
    ("pandas DataFrame column", "pandas", lambda pd, xs: pd.DataFrame({"x": xs})["x"]),
    ("polars Series", "polars", lambda pl, xs: pl.Series(xs)),
    ("xarray DataArray", "xarray", lambda xr, xs: xr.DataArray(xs)),
]

CONTAINER_CALLS = [
    ("`taubin_svd`", curvalo.taubin_svd),
    ("`fit_lsq` L-BFGS", curvalo.fit_lsq),
]


def container_table(sizes):
    """Each call on a container against the same call on the float64 arrays
    it holds: container time / array time (1: array speed), and whether
    the results have the same bits."""
    print("| call on a container | " + " | ".join(f"n = {n:,}".replace(",", " ") for n in sizes) + " |")
    print("|---" * (len(sizes) + 1) + "|", flush=True)
    times = []
    for label, library, make in CONTAINERS:
        if importlib.util.find_spec(library) is None:
            print(f"| {label}: {library} is not installed |" + " |" * len(sizes))
            continue
        module = importlib.import_module(library)
        for call_label, call in CONTAINER_CALLS:
            cells = []
            for n in sizes:
                arrays = noisy_arc(n)
                columns = tuple(make(module, a) for a in arrays)
                same = call(*columns) == call(*arrays)
                t_ours, t_array = interleaved(lambda: call(*columns), lambda: call(*arrays))
                cells.append(f"{t_ours / t_array:.2f}×" + ("" if same else " (other bits)"))
                times.append((f"{call_label} on {label}", n, t_ours, t_array))
            print(f"| {call_label} on {label} vs float64 arrays | " + " | ".join(cells) + " |", flush=True)
    return times


def statistic_per_point(sizes):
    """The NumPy statistic, for scale beside the C++ figures."""
    for n in sizes:
        xs, ys = noisy_arc(n)
        number = max(1, 2_000_000 // n)
        best = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            for _ in range(number):
                peers.spread((2.0, -1.0), xs, ys)
            best = min(best, (time.perf_counter() - start) / number)
        print(f"  numpy statistic, n = {n:>9,}: {best / n * 1e9:6.2f} ns per point per evaluation")


def cpu_name():
    """The processor's name, and which vector extensions it reports."""
    name, flags = platform.processor() or platform.machine(), set()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key.strip() in ("model name", "Model") and name in (platform.processor(), platform.machine()):
                    name = value.strip()
                elif key.strip() in ("flags", "Features"):
                    flags = set(value.split())
    except OSError:
        pass
    vectors = [v for v in ("sse2", "avx2", "avx512f", "asimd", "sve") if v in flags]
    lacking = [v for v in ("avx512f",) if "avx2" in flags and v not in flags]
    if not vectors:
        return name
    return f"{name} ({', '.join(vectors)}" + (f"; no {', '.join(lacking)}" if lacking else "") + ")"


def kernel_table(path, sizes):
    """The C++ kernels against their floor, as the benchmark prints it."""
    return subprocess.run([path, *(str(n) for n in sizes)], check=True, capture_output=True, text=True).stdout


# The floor line the C++ kernel benchmark prints, and its table's rows.
FLOOR_ADDITION = re.compile(r"([\d.]+) ns per dependent addition")
FLOOR_ROOT = re.compile(r"(\w+) \((\d+) doubles per root instruction\) ([\d.]+) ns per root")
KERNEL_ROW = re.compile(
    r"^\| statistic, (\d) centres? [^|]*\| (\w+) \| (\d+) \| ([\d.]+) \| ([\d.]+) \| ([\d.]+)× \|$", re.M
)
GRADIENT = 3


def statistic_floor(centres, root, addition):
    """ns per point and evaluation that the statistic about `centres`
    centres cannot beat: its first pass takes one root per centre, and its
    three passes of in-order sums wait on the addition's latency."""
    return (max(centres * root, addition) + 2 * addition) / centres


def floor_section(kernel_text, at=10_000):
    """What the floor says about the width of the vectors, worked out from
    the floor figures of this run; [] without them."""
    addition = FLOOR_ADDITION.search(kernel_text)
    roots = FLOOR_ROOT.findall(kernel_text)
    if not addition or not roots:
        return []
    addition = float(addition.group(1))
    rows = {}
    for centres, variant, n, ns, _floor, ratio in KERNEL_ROW.findall(kernel_text):
        if int(n) == at:
            rows.setdefault(variant, []).append((int(centres), float(ns), float(ratio)))
    lines = [
        "<!-- the floor's bound on the width -->",
        "## What the vector width can give",
        "",
        f"Worked out by `benchmarks/run.py` from the floor figures of this run: the statistic about k centres "
        f"takes k roots per point in its first pass and makes three passes of k in-order sums, so its floor per "
        f"point and evaluation is (max(k roots, one addition) + two additions) / k, with one addition "
        f"{addition:.3f} ns (the floor figures are the best of the run; the kernel table divides each row by the "
        f"floor measured beside it). For a gradient's {GRADIENT} centres, and the kernels measured at n = {at:,}:",
        "",
        "| variant | doubles per root instruction | one root (ns) | floor of a gradient (ns per point) "
        f"| a gradient at n = {at:,} (ns per point) | time / the floor measured beside it, every k, n = {at:,} |",
        "|---|---|---|---|---|---|",
    ]
    floors = {}
    for variant, width, root in roots:
        floors[variant] = statistic_floor(GRADIENT, float(root), addition)
        measured = rows.get(variant, [])
        gradient = next((f"{ns:.3f}" for centres, ns, _ in measured if centres == GRADIENT), "")
        spread = f"{min(r for *_, r in measured):.2f}–{max(r for *_, r in measured):.2f}×" if measured else ""
        formula = f"({GRADIENT} × {float(root):.3f} + 2 × {addition:.3f}) / {GRADIENT} = {floors[variant]:.3f}"
        lines.append(f"| {variant} | {width} | {float(root):.3f} | {formula} | {gradient} | {spread} |")
    narrow = "sse2" if "sse2" in floors else next(iter(floors))
    widest = min(floors, key=floors.get)
    lines += [
        "",
        f"The widest build here ({widest}) can be at most {floors[narrow] / floors[widest]:.2f} times as fast as "
        f"{narrow} on a gradient: the additions' latency does not shrink with the width. On a processor whose "
        "wider roots are faster still against its additions, the factor is larger.",
        "",
    ]
    return lines


def every_cloud(times):
    """Each comparison on each cloud: both times, the verdict, the counts."""
    lines = [
        "| call | n | cloud | curvalo (s) | peer (s) | peer time / curvalo time | answers | evaluations |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for label, n, name, t_ours, t_peer, e_ours, e_peer, verdict in times:
        evals = "" if e_ours is None and e_peer is None else f"{e_ours} vs {e_peer}"
        lines.append(
            f"| {label} | {n:,} | {name} | {t_ours:.6f} | {t_peer:.6f} | {t_peer / t_ours:.2f}× | {verdict} | {evals} |"
        )
    return lines


def write_results(path, header, peer_lines, miss_lines, cloud_lines, kernel_text):
    """The tables of this run, for the documentation."""
    text = [
        "<!-- written by `make bench` (benchmarks/run.py); do not edit by hand -->",
        "# Measured performance",
        "",
        *header,
        "",
        "## curvalo against its peers",
        "",
        "peer time / curvalo time (above 1: curvalo is faster), median and range over the clouds on which "
        "both sides reached the same answer (the same cost within 0.1 % for the fits, the same centre for "
        "the centroid and Taubin's fit); the count of those clouds of the six; the median number of "
        "evaluations of the statistic on each side.",
        "",
        *peer_lines,
        "",
        "## Clouds where the answers differed",
        "",
        "Left out of the ratios above.",
        "",
        *miss_lines,
        "",
        "## Every cloud",
        "",
        "Best seconds per call of each side, interleaved in one run.",
        "",
        *cloud_lines,
        "",
        "## The per-point kernels against their floor",
        "",
        kernel_text.rstrip(),
        "",
        *floor_section(kernel_text),
    ]
    pathlib.Path(path).parent.mkdir(parents=True, exist_ok=True)
    pathlib.Path(path).write_text("\n".join(text))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--full", action="store_true", help="add 10^6 points")
    parser.add_argument("--kernel", help="path of the C++ statistic benchmark")
    parser.add_argument("--counts", help="path of the C++ program that counts a fit's evaluations")
    parser.add_argument("--write", help="also write the tables to this Markdown file")
    parser.add_argument("--only", nargs="+", help="only these comparisons (lbfgs nelder_mead centroid taubin overlap)")
    parser.add_argument("--sizes", nargs="+", type=int, help="these sizes instead")
    args = parser.parse_args()
    sizes = tuple(args.sizes) if args.sizes else (FULL_SIZES if args.full else SIZES)
    started = time.perf_counter()
    load = os.getloadavg()
    header = [
        f"Measured on {time.strftime('%Y-%m-%d')}: {cpu_name()}, {platform.machine()}, {os.cpu_count()} CPUs, "
        f"{platform.system()} {platform.release()}; Python {platform.python_version()}, NumPy {np.__version__}, "
        f"SciPy {importlib.import_module('scipy').__version__}; "
        f"OPENBLAS_NUM_THREADS={os.environ['OPENBLAS_NUM_THREADS']}; "
        f"load average before the run {load[0]:.2f}.",
    ]
    print(*header)
    print("ratio = peer time / curvalo time, interleaved in one run (above 1: curvalo is faster)\n")
    peer_lines, miss_lines = [], []

    def peer_out(line):
        peer_lines.append(line)
        print(line, flush=True)

    def miss_out(line):
        miss_lines.append(line)
        print(line, flush=True)

    times, misses = table(sizes, args.counts, set(args.only) if args.only else None, peer_out)
    print("\nclouds where the answers differed (left out of the ratios):\n")
    misses_table(misses, miss_out)
    print("\ncurvalo / peer, best seconds per call, and evaluations:")
    for label, n, name, t_ours, t_peer, e_ours, e_peer, verdict in times:
        evals = "" if e_ours is None and e_peer is None else f"  evaluations {e_ours} vs {e_peer}"
        print(f"  {label:<58} n = {n:>9,} {name:<13} {t_ours:10.6f} s  {t_peer:10.6f} s  {verdict}{evals}")
    if args.only:
        return
    print("\ncontainers: time on the container / time on its float64 arrays, interleaved (1: array speed)\n")
    container_times = container_table(sizes)
    print("\ncontainer / float64 arrays, best seconds per call:")
    for label, n, t_ours, t_array in container_times:
        print(f"  {label:<58} n = {n:>9,}  {t_ours:10.6f} s  {t_array:10.6f} s")
    print("\nper-point kernels against their floor, per variant (square-root throughput and addition latency):\n")
    kernel_text = ""
    if args.kernel:
        kernel_text = kernel_table(args.kernel, KERNEL_SIZES)
        print(kernel_text)
    statistic_per_point(sizes)
    load = os.getloadavg()
    print(
        f"\nload average after the run: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}; "
        f"took {time.perf_counter() - started:.0f} s"
    )
    if args.write:
        write_results(args.write, header, peer_lines, miss_lines, every_cloud(times), kernel_text)
        print(f"wrote {args.write}")


if __name__ == "__main__":
    main()
