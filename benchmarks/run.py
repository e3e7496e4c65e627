"""curvalo against the NumPy/SciPy recipes a Python user would pick instead,
measured interleaved in one run. Prints a table of ratios, peer time /
curvalo time (above 1: curvalo is faster), then the per-point kernels
against the floor of this machine, and the NumPy statistic for scale.

    python benchmarks/run.py [--full] [--kernel PATH]

--full adds 10^6 points; --kernel runs the C++ statistic benchmark at PATH.
Then the columns of pandas, polars and xarray against the ndarrays they
hold (those libraries that are installed).
"""

import argparse
import contextlib
import importlib
import importlib.util
import math
import os
import subprocess
import sys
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


def noisy_arc(n, seed=5):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, 1.5 * math.pi, n)
    r = 10.0 + rng.normal(0.0, 0.1, n)
    return 2.0 + r * np.cos(t), -1.0 + r * np.sin(t)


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


# (label, sizes it runs at (None: all), curvalo call, peer call); each call
# takes (arrays, lists) of the same cloud.
ROWS = [
    (
        "`fit_lsq` L-BFGS (lists) vs SciPy L-BFGS-B",
        None,
        lambda a, lst: curvalo.fit_lsq(*lst),
        lambda a, lst: peers.scipy_lbfgs(*a),
    ),
    (
        "`fit_lsq` L-BFGS (float64 arrays) vs SciPy L-BFGS-B",
        None,
        lambda a, lst: curvalo.fit_lsq(*a),
        lambda a, lst: peers.scipy_lbfgs(*a),
    ),
    (
        "`fit_lsq` Nelder–Mead (lists) vs SciPy Nelder–Mead",
        SIZES,
        lambda a, lst: curvalo.fit_lsq(*lst, NELDER_MEAD),
        lambda a, lst: peers.scipy_nelder_mead(*a),
    ),
    (
        "`fit_geometrical` (float64 arrays) vs `numpy.mean`",
        None,
        lambda a, lst: curvalo.fit_geometrical(*a),
        lambda a, lst: peers.numpy_centroid(*a),
    ),
    (
        "`fit_geometrical` (lists) vs `numpy.mean` of the lists",
        None,
        lambda a, lst: curvalo.fit_geometrical(*lst),
        lambda a, lst: peers.numpy_centroid(*lst),
    ),
    (
        "`taubin_svd` (lists) vs NumPy Taubin (SVD)",
        SIZES,
        lambda a, lst: curvalo.taubin_svd(*lst),
        lambda a, lst: peers.numpy_taubin(*lst),
    ),
    (
        "`taubin_svd` (float64 arrays) vs NumPy Taubin (SVD)",
        None,
        lambda a, lst: curvalo.taubin_svd(*a),
        lambda a, lst: peers.numpy_taubin(*a),
    ),
]


def ratio_cell(ours, peer):
    return f"{peer / ours:.2f}×"


def table(sizes):
    header = "| call | " + " | ".join(f"n = {n:,}".replace(",", " ") for n in sizes) + " |"
    print(header)
    print("|---" * (len(sizes) + 1) + "|", flush=True)
    clouds = {}
    for n in sizes:
        xs, ys = noisy_arc(n)
        clouds[n] = ((xs, ys), (xs.tolist(), ys.tolist()))
    times = []
    for label, only, ours, peer in ROWS:
        cells = []
        for n in sizes:
            if only is not None and n not in only:
                cells.append("–")
                continue
            arrays, lists = clouds[n]
            with quiet_fd2():
                t_ours, t_peer = interleaved(lambda: ours(arrays, lists), lambda: peer(arrays, lists))
            cells.append(ratio_cell(t_ours, t_peer))
            times.append((label, n, t_ours, t_peer))
        print(f"| {label} | " + " | ".join(cells) + " |", flush=True)

    a, b = (0.0, 0.0, 2.0, 1.0, 0.3), (3.0, 1.0, 1.5, 0.5, 1.2)
    ea, eb = curvalo.Ellipsoid(*a), curvalo.Ellipsoid(*b)
    t_ours, t_peer = interleaved(
        lambda: curvalo.check_ellipsoid_intersection(ea, eb), lambda: peers.scipy_overlap(a, b)
    )
    times.append(("`check_ellipsoid_intersection`", 0, t_ours, t_peer))
    rest = " | ".join("" for _ in sizes[1:])
    print(
        f"| `check_ellipsoid_intersection` vs SciPy bounded search + `numpy.linalg.inv` | "
        f"{ratio_cell(t_ours, t_peer)} | {rest} |"
    )
    return times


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--full", action="store_true", help="add 10^6 points")
    parser.add_argument("--kernel", help="path of the C++ statistic benchmark")
    args = parser.parse_args()
    sizes = FULL_SIZES if args.full else SIZES
    started = time.perf_counter()
    load = os.getloadavg()
    print(f"load average before the run: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} ({os.cpu_count()} CPUs)")
    print(f"OPENBLAS_NUM_THREADS={os.environ['OPENBLAS_NUM_THREADS']}")
    print("ratio = peer time / curvalo time, interleaved in one run (above 1: curvalo is faster)\n")
    times = table(sizes)
    print("\ncurvalo / peer, best seconds per call:")
    for label, n, t_ours, t_peer in times:
        print(f"  {label:<58} n = {n:>9,}  {t_ours:10.6f} s  {t_peer:10.6f} s")
    print("\ncontainers: time on the container / time on its float64 arrays, interleaved (1: array speed)\n")
    container_times = container_table(sizes)
    print("\ncontainer / float64 arrays, best seconds per call:")
    for label, n, t_ours, t_array in container_times:
        print(f"  {label:<58} n = {n:>9,}  {t_ours:10.6f} s  {t_array:10.6f} s")
    print("\nper-point kernels against their floor (square-root throughput and addition latency):\n")
    if args.kernel:
        sys.stdout.flush()
        subprocess.run([args.kernel, *(str(n) for n in sizes)], check=True)
    print()
    statistic_per_point(sizes)
    load = os.getloadavg()
    print(
        f"\nload average after the run: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}; "
        f"took {time.perf_counter() - started:.0f} s"
    )


if __name__ == "__main__":
    main()
