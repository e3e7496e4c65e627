"""Fitting many point clouds in parallel: a thread pool or a process pool on
one machine, or Dask distributed on many.

A call converts its arguments with the interpreter lock, then computes
without it, so threads of one process fit clouds in parallel, with nothing
to pickle or send: on one machine they beat processes for `fit_lsq`, and
for every fit on a free-threaded CPython. With a GIL, a `taubin_svd` of
fewer than 1,000 points is too short to hand the lock over for and keeps
it: processes are the faster pool for those. Three rules make pools fast
and safe:

- Send clouds in chunks of about the same number of points (25,000 by
  default): one task per fit spends far more time on scheduling than on
  fitting, and chunks counted in clouds would put a few large clouds all in
  one task, leaving the other workers idle.
- Send parameters as plain values and rebuild `FitCircleParams` in the
  worker: the module's classes cannot be pickled.
- Turn a failure into an ordinary exception inside the worker. Inputs the fit
  cannot handle raise `InternalFailure`, a `BaseException` that cannot be
  pickled: a process pool would report a pickling error in its place and a
  Dask client would wait for ever. `FitError` carries the cloud's index and
  the failure text instead.

Run `python examples/batch_fit.py` to compare serial, thread-pool,
process-pool and Dask throughput here, or add `--scheduler tcp://HOST:8786` to use a running Dask
cluster (every worker needs curvalo installed; this file is sent to them).
`--write FILE` also writes the table, with the machine and the date, to a
Markdown file (`make bench` writes docs/results/batch_fit.md); `--append
FILE` adds it to one.
"""

import argparse
import math
import os
import pickle
import platform
import random
import sys
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import curvalo

CHUNK_SIZE = 25_000  # points per chunk


class FitError(Exception):
    """A cloud that could not be fitted: its index in the batch and the text
    of the failure. An ordinary exception, so it pickles and travels."""

    def __init__(self, index, text):
        super().__init__(index, text)
        self.index = index
        self.text = text

    def __str__(self):
        return f"cloud {self.index}: {self.text}"


def make_params(settings):
    """A FitCircleParams built from a dict of plain values, such as
    {"method": "nelder_mead", "max_iters": 500}; None gives None."""
    if settings is None:
        return None
    params = curvalo.FitCircleParams()
    for name, value in settings.items():
        setattr(params, name, value)
    return params


def fit_chunk(first, clouds, fit="fit_lsq", settings=None):
    """Fits each (xs, ys) of `clouds` with `curvalo.<fit>` and returns the
    centres in order. `first` is the index of the first cloud in the whole
    batch; `settings` (fit_lsq only) are plain values for FitCircleParams.
    The first cloud that fails raises FitError."""
    function = getattr(curvalo, fit)
    params = make_params(settings)
    args = () if params is None else (params,)
    centres = []
    for offset, (xs, ys) in enumerate(clouds):
        failure = None
        try:
            centres.append(function(xs, ys, *args))
        except Exception as e:  # an argument error: still name the cloud
            failure = f"{type(e).__name__}: {e}"
        except BaseException as e:
            if type(e).__name__ != "InternalFailure":
                raise  # KeyboardInterrupt, SystemExit
            failure = str(e)
        if failure is not None:
            # Raised outside the handler, so the unpicklable failure is not
            # kept as its context.
            raise FitError(first + offset, failure)
    return centres


def chunks(clouds, size=CHUNK_SIZE):
    """(index of the first cloud, list of clouds) pairs. A chunk takes the
    clouds in order while it holds at most `size` points (counted in xs); a
    larger cloud makes a chunk alone."""
    parts, first, points = [], 0, 0
    for index, (xs, _) in enumerate(clouds):
        if index > first and points + len(xs) > size:
            parts.append((first, clouds[first:index]))
            first, points = index, 0
        points += len(xs)
    if first < len(clouds):
        parts.append((first, clouds[first:]))
    return parts


def fit_serial(clouds, fit="fit_lsq", settings=None):
    return fit_chunk(0, clouds, fit, settings)


def fit_pooled(executor, clouds, fit, settings, chunk_size):
    """The centres of `clouds`, one chunk a task of `executor`."""
    with executor as pool:
        futures = [pool.submit(fit_chunk, first, part, fit, settings) for first, part in chunks(clouds, chunk_size)]
        try:
            return [centre for future in futures for centre in future.result()]
        except BaseException:
            pool.shutdown(cancel_futures=True)
            raise


def fit_threads(clouds, fit="fit_lsq", settings=None, chunk_size=CHUNK_SIZE, max_workers=None):
    """The centres of `clouds`, fitted by a pool of threads of this process."""
    return fit_pooled(ThreadPoolExecutor(max_workers), clouds, fit, settings, chunk_size)


def fit_processes(clouds, fit="fit_lsq", settings=None, chunk_size=CHUNK_SIZE, max_workers=None):
    """The centres of `clouds`, fitted by a pool of worker processes."""
    return fit_pooled(ProcessPoolExecutor(max_workers), clouds, fit, settings, chunk_size)


def fit_packed(first, payload, fit="fit_lsq", settings=None):
    """fit_chunk on a pickled chunk; the centres come back pickled too. Dask
    sends one bytes object at full speed but walks a list of lists item by
    item, which costs far more than the fits."""
    return pickle.dumps(fit_chunk(first, pickle.loads(payload), fit, settings))


def fit_dask(client, clouds, fit="fit_lsq", settings=None, chunk_size=CHUNK_SIZE, timeout=None):
    """The centres of `clouds`, fitted on the workers of a Dask client. The
    chunks are scattered first, so the task graph stays small. A timeout (in
    seconds) raises TimeoutError if the work is not done by then."""
    from distributed import wait

    parts = chunks(clouds, chunk_size)
    # hash=False: equal chunks of an earlier call must not share its keys,
    # which the scheduler may be releasing at this moment.
    payloads = client.scatter([pickle.dumps(part) for _, part in parts], hash=False)
    futures = [
        client.submit(fit_packed, first, payload, fit, settings, pure=False)
        for (first, _), payload in zip(parts, payloads)
    ]
    wait(futures, timeout=timeout)
    return [centre for blob in client.gather(futures) for centre in pickle.loads(blob)]


def random_clouds(count, points, seed=1):
    """`count` clouds of `points` noisy points on random arcs."""
    rng = random.Random(seed)
    clouds = []
    for _ in range(count):
        cx, cy, r = rng.uniform(-10, 10), rng.uniform(-10, 10), rng.uniform(1, 5)
        start, span = rng.uniform(0, 2 * math.pi), rng.uniform(math.pi / 2, 2 * math.pi)
        angles = [start + span * k / points for k in range(points)]
        xs = [cx + r * math.cos(t) + rng.gauss(0, 0.05) for t in angles]
        ys = [cy + r * math.sin(t) + rng.gauss(0, 0.05) for t in angles]
        clouds.append((xs, ys))
    return clouds


def timed(label, run, count, rows=None):
    start = time.perf_counter()
    result = run()
    seconds = time.perf_counter() - start
    print(f"{label:<34} {seconds:7.3f} s  {count / seconds:9.0f} fits/s", flush=True)
    if rows is not None:
        rows.append((label, seconds, count / seconds))
    return result


def processor():
    with open("/proc/cpuinfo", encoding="utf-8") as info:
        return next((line.split(":", 1)[1].strip() for line in info if line.startswith("model name")), "")


def write_table(path, rows, title, load, append=False):
    """The runs as a Markdown table, after a line that says what ran where
    and when; `append` adds it to a file this script wrote before."""
    now = time.strftime("%Y-%m-%d %H:%M", time.gmtime())
    machine = f"{processor() or platform.machine()}, {os.cpu_count()} cores, {platform.system()} {platform.machine()}"
    after = os.getloadavg()[0]
    lines = [] if append else ["<!-- written by examples/batch_fit.py (`make bench`); do not edit by hand -->"]
    lines += [] if append else ["# Many clouds on threads, processes and Dask", ""]
    lines += [
        f"**{title}.**",
        "",
        f"Measured by `examples/batch_fit.py` on {machine}, Python {platform.python_version()}, {now} UTC, "
        f"load average {load:.1f} before and {after:.1f} after; the runs one after the other, all with the "
        "same bits.",
        "",
        "| run | seconds | fits/s |",
        "| --- | --- | --- |",
        *(f"| {label} | {seconds:.3f} | {rate:,.0f} |" for label, seconds, rate in rows),
        "",
    ]
    with open(path, "a" if append else "w", encoding="utf-8") as out:
        out.write(("\n" if append else "") + "\n".join(lines))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clouds", type=int, default=10_000)
    parser.add_argument("--points", type=int, default=50)
    parser.add_argument("--chunk", type=int, default=CHUNK_SIZE, help="points per chunk")
    parser.add_argument("--method", default="lbfgs", choices=("lbfgs", "nelder_mead"))
    parser.add_argument("--workers", type=int, default=2, help="threads or processes (pools, local Dask cluster)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler, e.g. tcp://10.0.0.5:8786")
    parser.add_argument("--no-dask", action="store_true", help="serial and process pool only")
    written = parser.add_mutually_exclusive_group()
    written.add_argument("--write", metavar="FILE", help="also write the table to this Markdown file")
    written.add_argument("--append", metavar="FILE", help="also add the table to this Markdown file")
    args = parser.parse_args(argv)

    load = os.getloadavg()[0]
    clouds = random_clouds(args.clouds, args.points)
    settings = {"method": args.method}
    title = f"{args.clouds} clouds of {args.points} points, fit_lsq ({args.method}), chunks of {args.chunk} points"
    print(title)
    rows = []
    serial = timed("serial", lambda: fit_serial(clouds, settings=settings), args.clouds, rows)
    threads = timed(
        f"ThreadPoolExecutor, {args.workers} threads",
        lambda: fit_threads(clouds, settings=settings, chunk_size=args.chunk, max_workers=args.workers),
        args.clouds,
        rows,
    )
    assert threads == serial, "the thread pool gave other bits"
    pool = timed(
        f"ProcessPoolExecutor, {args.workers} processes",
        lambda: fit_processes(clouds, settings=settings, chunk_size=args.chunk, max_workers=args.workers),
        args.clouds,
        rows,
    )
    assert pool == serial, "the process pool gave other bits"

    def done():
        print("all runs gave the same bits")
        if args.write or args.append:
            write_table(args.write or args.append, rows, title, load, append=bool(args.append))
            print(f"wrote {args.write or args.append}")
        return 0

    if args.no_dask:
        return done()
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("dask distributed is not installed: no Dask run (pip install 'dask[distributed]')")
        return done()
    if args.scheduler:
        client, cluster = Client(args.scheduler), None
        label = f"Dask at {args.scheduler}"
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address="127.0.0.1:0")
        client = Client(cluster)
        label = f"Dask LocalCluster, {args.workers} workers"
    try:
        client.upload_file(os.path.abspath(__file__))  # the workers import fit_chunk from it
        dask = timed(
            label, lambda: fit_dask(client, clouds, settings=settings, chunk_size=args.chunk), args.clouds, rows
        )
        assert dask == serial, "Dask gave other bits"
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return done()


if __name__ == "__main__":
    # Import this file under its own name, so that workers find fit_chunk and
    # FitError as batch_fit.fit_chunk and batch_fit.FitError, not __main__.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import batch_fit

    sys.exit(batch_fit.main())
