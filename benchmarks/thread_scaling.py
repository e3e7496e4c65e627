"""Thread scaling: many clouds fitted on 1, 2, 4 and 8 threads (no more
than the machine has cores), curvalo's taubin_svd and fit_lsq beside the
peers a user would run in the same threads: a batched NumPy Taubin (one
SVD call per chunk of clouds, which releases the GIL) and scikit-image's
CircleModel. Each cell is the speed-up over the same function on one
thread; the first column is that one thread's time. One BLAS thread per
library throughout.

    python benchmarks/thread_scaling.py --json OUT       # measure this interpreter
    python benchmarks/thread_scaling.py --table IN... [--doc PATH]

The second form prints the table of one or more measurements (the default
build and a free-threaded one, say) and writes it, with the machine, its
CPU and the date, to PATH. Also measured: the longest gap of the main
thread's 1 ms sleep loop while a worker runs a fit of about a second."""

import argparse
import datetime
import json
import math
import os
import platform
import sys
import sysconfig
import threading
import time
import warnings

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import curvalo  # noqa: E402

WORKLOADS = [(10_000, 200), (100, 100_000)]  # (clouds, points per cloud)
# The cores this process may run on (taskset narrows them), not the machine's.
CORES = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
THREADS = [t for t in (1, 2, 4, 8) if t <= CORES]
NUMPY_BATCH = 250  # clouds per NumPy call


def clouds(count, n, seed=11):
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(count):
        t = rng.uniform(0.0, 2.0 * math.pi, n)
        r = 3.0 + rng.normal(0.0, 0.03, n)
        out.append((1.0 + r * np.cos(t), -2.0 + r * np.sin(t)))
    return out


def numpy_taubin_batch(xs, ys):
    """Taubin's fit of every row of xs, ys (B x n) at once, as curvalo
    computes it, with NumPy's batched SVD."""
    mx = xs.mean(axis=1, keepdims=True)
    my = ys.mean(axis=1, keepdims=True)
    xc, yc = xs - mx, ys - my
    z = xc * xc + yc * yc
    mz = z.mean(axis=1, keepdims=True)
    s = 2.0 * np.sqrt(mz)
    m = np.stack([(z - mz) / s, xc, yc], axis=2)
    g = np.linalg.svd(m, full_matrices=False)[2][:, 2, :]
    k = g[:, 0] / s[:, 0]
    return np.stack([mx[:, 0] - g[:, 1] / (2 * k), my[:, 0] - g[:, 2] / (2 * k)], axis=1)


def contenders():
    """name -> work(share of clouds), each as a user would call it."""
    work = {
        "curvalo.taubin_svd": lambda share: [curvalo.taubin_svd(x, y) for x, y in share],
        "curvalo.fit_lsq": lambda share: [curvalo.fit_lsq(x, y) for x, y in share],
    }

    def numpy_batches(share):
        for i in range(0, len(share), NUMPY_BATCH):
            chunk = share[i : i + NUMPY_BATCH]
            numpy_taubin_batch(np.stack([x for x, _ in chunk]), np.stack([y for _, y in chunk]))

    work["NumPy batch Taubin"] = numpy_batches
    try:
        from skimage.measure import CircleModel
    except ImportError:
        return work, "scikit-image is not installed"
    if hasattr(CircleModel, "from_estimate"):
        work["skimage CircleModel"] = lambda share: [
            CircleModel.from_estimate(np.column_stack([x, y])) for x, y in share
        ]
    else:
        work["skimage CircleModel"] = lambda share: [CircleModel().estimate(np.column_stack([x, y])) for x, y in share]
    return work, None


def timed(work, data, threads):
    """Seconds for `threads` threads, started together, to run `work` on
    interleaved shares of `data`."""
    shares = [data[i::threads] for i in range(threads)]
    start = threading.Barrier(threads + 1)
    done = []

    def run(share):
        start.wait()
        work(share)
        done.append(time.perf_counter())

    pool = [threading.Thread(target=run, args=(share,)) for share in shares]
    for t in pool:
        t.start()
    start.wait()
    began = time.perf_counter()
    for t in pool:
        t.join()
    return max(done) - began


def main_thread_gap():
    """(call seconds, longest gap) of the main thread's 1 ms sleep loop
    while a worker runs one fit_lsq of about a second."""
    # Nelder-Mead on a circle of radius 10^6 never meets its tolerance, so
    # the call runs max_iters iterations, set from a probe to last a second.
    t = np.linspace(0.0, 2.0 * math.pi, 10_000)
    x, y = 1e6 * np.cos(t), 1e6 * np.sin(t) * 1.01
    params = curvalo.FitCircleParams()
    params.method = "nelder_mead"
    params.max_iters = 2000
    started = time.perf_counter()
    curvalo.fit_lsq(x, y, params)
    params.max_iters = max(2000, int(2000 / (time.perf_counter() - started)))
    call = {}

    def worker():
        call["start"] = time.perf_counter()
        curvalo.fit_lsq(x, y, params)
        call["end"] = time.perf_counter()

    thread = threading.Thread(target=worker)
    last = time.perf_counter()
    thread.start()
    gaps = []
    while thread.is_alive():
        time.sleep(0.001)
        now = time.perf_counter()
        gaps.append(now - last)
        last = now
    thread.join()
    return call["end"] - call["start"], max(gaps)


def build_name():
    free = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
    gil = getattr(sys, "_is_gil_enabled", lambda: True)()
    name = f"CPython {platform.python_version()}" + ("t" if free else "")
    return name + (" (GIL on)" if free and gil else "")


def measure(out):
    try:
        from threadpoolctl import threadpool_limits

        threadpool_limits(1)
    except ImportError:
        pass  # OPENBLAS_NUM_THREADS=1 above
    # scikit-image 0.26's from_estimate warns of its own deprecated call.
    warnings.simplefilter("ignore", FutureWarning)
    work, peer_note = contenders()
    rows = []
    for count, n in WORKLOADS:
        data = clouds(count, n)
        repeats = 3 if count * n <= 2_000_000 else 2
        for name, run in work.items():
            # The peers on the largest clouds are slow: a tenth of them.
            part = data if name.startswith("curvalo") or n < 10_000 else data[: max(10, count // 10)]
            times = {t: min(timed(run, part, t) for _ in range(repeats)) for t in THREADS}
            scale = len(data) / len(part)
            rows.append(
                {"workload": f"{count} clouds of {n} points", "contender": name, "scale": scale, "times": times}
            )
            print(f"{rows[-1]['workload']:28} {name:22} " + " ".join(f"{t}:{s:.3f}s" for t, s in times.items()))
    call, gap = main_thread_gap()
    result = {
        "build": build_name(),
        "threads": THREADS,
        "cores": CORES,
        "rows": rows,
        "gap": {"call": call, "gap": gap},
        "note": peer_note,
    }
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    print(f"main thread beside a {call:.2f} s fit on a worker: longest gap of its 1 ms sleep loop {gap * 1e3:.1f} ms")


def table(results):
    threads = sorted({t for r in results for t in r["threads"]})
    lines = ["| build | clouds | fit | 1 thread | " + " | ".join(f"{t} threads" for t in threads[1:]) + " |"]
    lines.append("|" + "---|" * (4 + len(threads) - 1))
    for result in results:
        for row in result["rows"]:
            times = {int(t): s for t, s in row["times"].items()}
            one = times[1] * row["scale"]
            cells = [f"×{times[1] / times[t]:.2f}" if t in times else "" for t in threads[1:]]
            lines.append(
                f"| {result['build']} | {row['workload']} | {row['contender']} | {one:.3f} s | "
                + " | ".join(cells)
                + " |"
            )
    notes = []
    for result in results:
        gap = result["gap"]
        notes.append(
            f"- {result['build']}: while a worker thread ran one {gap['call']:.2f} s `fit_lsq`, the main "
            f"thread's 1 ms sleep loop went on, its longest gap {gap['gap'] * 1e3:.1f} ms."
        )
        if result.get("note"):
            notes.append(f"- {result['build']}: {result['note']}.")
    return "\n".join(lines), "\n".join(notes)


def machine(results):
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    used = sorted({r.get("cores", os.cpu_count()) for r in results})
    cores = f"{os.cpu_count()} cores"
    if used != [os.cpu_count()]:
        cores += f" (the measurements ran on {' and '.join(map(str, used))} of them)"
    return f"{platform.system()} {platform.machine()}, {cpu}, {cores}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--json", help="measure this interpreter, write the measurement here")
    parser.add_argument("--table", nargs="+", help="measurements to print as one table")
    parser.add_argument("--doc", help="also write the table to this Markdown file")
    args = parser.parse_args()
    if args.json:
        measure(args.json)
    if args.table:
        results = []
        for path in args.table:
            with open(path) as f:
                results.append(json.load(f))
        rows, notes = table(results)
        print(rows + "\n\n" + notes)
        if args.doc:
            header = (
                "# Thread scaling\n\n"
                f"Measured by `benchmarks/thread_scaling.py` (`make bench`) on {machine(results)}, "
                f"{datetime.date.today().isoformat()}. Each cell is the speed-up over one thread of the "
                "same contender; the clouds are NumPy arrays, split between threads started together, "
                "one BLAS thread per library. The peers run on a tenth of the clouds of 10^5 points, "
                "their 1-thread time scaled to all of them.\n\n"
            )
            os.makedirs(os.path.dirname(args.doc) or ".", exist_ok=True)
            with open(args.doc, "w") as f:
                f.write(header + rows + "\n\n" + notes + "\n")


if __name__ == "__main__":
    main()
