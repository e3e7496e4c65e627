"""Calls on several threads at once: the results of each are those it gives
alone, shared objects and lists changed meanwhile never tear or crash, the
main thread keeps running beside a worker's call and still hears Ctrl-C,
the BLAS thread settings stay as they were. Each runs in a child with a
timeout, so a deadlock fails the test instead of hanging the run."""

import signal
import sysconfig

import pytest
from signal_child import signal_while_calling, started

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))

# Inputs of every function, the same in every child: lists and NumPy
# arrays of clouds of 50 to 400 points, and ellipse pairs.
INPUTS = """
import math, sys, threading
import numpy as np
import curvalo

def cloud(n, seed):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, 2.0 * math.pi, n)
    return 5.0 + 2.0 * np.cos(t) + rng.normal(0, 0.02, n), -1.0 + 2.0 * np.sin(t)

clouds = [cloud(50 + 50 * (k % 8), k) for k in range(24)]
nm = curvalo.FitCircleParams()
nm.method = "nelder_mead"
calls = []
for k, (x, y) in enumerate(clouds):
    xs, ys = (x.tolist(), y.tolist()) if k % 2 else (x, y)
    calls += [
        (curvalo.fit_geometrical, (xs, ys)),
        (curvalo.taubin_svd, (xs, ys)),
        (curvalo.fit_lsq, (xs, ys)),
        (curvalo.fit_lsq, (xs, ys, nm)),
    ]
for k in range(12):
    a = curvalo.Ellipsoid(0.0, 0.0, 2.0, 1.0, 0.1 * k)
    b = curvalo.Ellipsoid(1.0 + 0.3 * k, 0.5, 1.5, 0.5, -0.2 * k)
    calls.append((curvalo.check_ellipsoid_intersection, (a, b)))

def bits(value):
    return tuple(v.hex() for v in value) if isinstance(value, list) else value.hex()

def in_threads(count, work):
    \"\"\"Runs work(i) on `count` threads started together; re-raises the first error.\"\"\"
    start = threading.Barrier(count)
    errors = []
    def run(i):
        start.wait()
        try:
            work(i)
        except BaseException as error:
            errors.append(error)
    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
"""


def test_four_threads_calling_every_function_get_the_bits_of_one(child):
    result = child(
        INPUTS
        + """
alone = [bits(f(*args)) for f, args in calls]
seen = [[] for _ in range(4)]
def work(i):
    # Each thread its own order, so different functions overlap.
    order = list(range(len(calls)))[i::1] + list(range(len(calls)))[:i]
    for _ in range(5):
        for k in order:
            f, args = calls[k]
            seen[i].append((k, bits(f(*args))))
in_threads(4, work)
wrong = [(k, got) for s in seen for k, got in s if got != alone[k]]
print(len(calls) * 20, "calls", len(wrong), "differ", wrong[:3])
""",
        timeout=240,
    )
    assert result.returncode == 0, result.stderr
    assert " 0 differ" in result.stdout, result.stdout


def test_setters_racing_calls_and_getters_never_tear_a_value(child):
    # Every value a getter or a call sees is one that a setter stored: each
    # record is read and written whole.
    result = child(
        INPUTS
        + """
x, y = clouds[3]
params = curvalo.FitCircleParams()
settings = [("lbfgs", 1e-15, 1000), ("nelder_mead", 1e-6, 40)]
def set_to(p, setting):
    p.method, p.precision, p.max_iters = setting
# Each attribute is set on its own, so a call may see any mix of the two.
mixes = [(m, p, i) for m, _, _ in settings for _, p, _ in settings for _, _, i in settings]
def fit_with(setting):
    p = curvalo.FitCircleParams()
    set_to(p, setting)
    return curvalo.fit_lsq(x, y, p)
fits = {bits(fit_with(mix)) for mix in mixes}

ellipse = curvalo.Ellipsoid(0.0, 0.0, 2.0, 1.0, 0.0)
other = curvalo.Ellipsoid(3.0, 0.0, 2.0, 1.0, 0.0)
places = [(0.0, 0.0), (1.0, 4.0)]
overlaps = {bits(curvalo.check_ellipsoid_intersection(curvalo.Ellipsoid(px, py, 2.0, 1.0, 0.0), other))
            for px in (0.0, 1.0) for py in (0.0, 4.0)}
names = {"lbfgs", "nelder_mead"}
stop = threading.Event()
problems = []
def work(i):
    if i == 0:
        for k in range(4000):
            set_to(params, settings[k % 2])
            ellipse.x, ellipse.y = places[k % 2]
        stop.set()
        return
    while not stop.is_set():
        if i == 1:
            got = bits(curvalo.fit_lsq(x, y, params))
            if got not in fits:
                problems.append(("fit", got))
        elif i == 2:
            got = bits(curvalo.check_ellipsoid_intersection(ellipse, other))
            if got not in overlaps:
                problems.append(("overlap", got))
        else:
            if params.method not in names or params.max_iters not in (1000, 40):
                problems.append(("get", params.method, params.max_iters))
            if ellipse.x not in (0.0, 1.0) or ellipse.y not in (0.0, 4.0):
                problems.append(("get", ellipse.x, ellipse.y))
in_threads(4, work)
print("problems", problems[:3])
""",
        timeout=240,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "problems []\n", result.stdout


def test_a_list_changed_by_another_thread_while_it_is_converted(child):
    # Items are appended and deleted while other threads convert the list:
    # each conversion sees some length and only items that were in it.
    result = child(
        INPUTS
        + """
shared = [1.0, 2.0] * 2000
stop = threading.Event()
problems = []
def work(i):
    if i == 0:
        for k in range(20000):
            shared.append(float(k % 2) + 1.0)
            del shared[k % 1000]
            if k % 7 == 0:
                shared.insert(0, 2.0)
                shared.pop()
        stop.set()
        return
    while not stop.is_set():
        cx, cy = curvalo.fit_geometrical(shared, shared)
        if not (1.0 <= cx <= 2.0 and 1.0 <= cy <= 2.0):
            problems.append((cx, cy))
in_threads(4, work)
print("problems", problems[:3])
""",
        timeout=240,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "problems []\n", result.stdout


def test_the_main_thread_runs_beside_a_workers_call(child):
    # A worker's call runs without the lock: while it runs (an endless fit,
    # long by construction), the main thread's loop of 1 ms sleeps goes on
    # with no long gap. Before, it did not run at all.
    result = child(
        INPUTS
        + """
import os, time
endless = curvalo.FitCircleParams()
endless.method = "nelder_mead"
endless.max_iters = 2**64 - 1
r = 1e6 * np.cos(np.linspace(0, 6, 2000)); s = 1e6 * np.sin(np.linspace(0, 6, 2000))
running = threading.Event()
def call():
    running.set()
    curvalo.fit_lsq(r, s, endless)
threading.Thread(target=call, daemon=True).start()
running.wait()
time.sleep(0.05)  # the worker is in its call (it never leaves it)
gaps = []
last = time.monotonic()
for _ in range(300):
    time.sleep(0.001)
    now = time.monotonic()
    gaps.append(now - last)
    last = now
print("longest gap", max(gaps) < 0.25, round(max(gaps), 4), flush=True)
os._exit(0)
""",
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("longest gap True"), result.stdout


def test_ctrl_c_ends_a_main_thread_call_while_workers_compute():
    # Workers compute without the lock (endless calls, which no signal
    # ends); SIGINT still ends the main thread's call.
    code = """
import os, threading
# Ctrl-C's own handler, whatever the parent left the child (a shell's
# background job starts with SIGINT ignored).
signal.signal(signal.SIGINT, signal.default_int_handler)
def worker():
    curvalo.fit_lsq(*cloud(3000, 1e6, seed=2), endless)
for _ in range(3):
    threading.Thread(target=worker, daemon=True).start()
points = cloud(3000, 1e6)
call = lambda: curvalo.fit_lsq(*points, endless)
# "calling" once the call has started, so that no SIGINT comes before it.
on_start = lambda: print("calling", flush=True)
sys.setprofile(watch)
try:
    call()
except KeyboardInterrupt:
    print("interrupted", flush=True)
os._exit(0)
"""
    with started(code) as child:
        signal_while_calling(child, signal.SIGINT, timeout=60)
        assert child.stdout.readline() == "interrupted\n", child.stderr.read()


def test_concurrent_calls_leave_the_blas_thread_settings_as_they_were(child):
    result = child(
        INPUTS
        + """
from threadpoolctl import threadpool_info, threadpool_limits
def settings():
    return sorted((i["filepath"], i["num_threads"]) for i in threadpool_info() if i["user_api"] == "blas")
threadpool_limits(3, user_api="blas")
np.linalg.svd(np.ones((4, 3)))
before = settings()
big = [cloud(20000, k) for k in range(4)]
def work(i):
    for _ in range(20):
        curvalo.taubin_svd(*big[i])
in_threads(4, work)
print(before == settings(), len(before), before == [(p, 3) for p, _ in before])
""",
        timeout=240,
    )
    assert result.returncode == 0, result.stderr
    # NumPy's OpenBLAS and the one curvalo links, each still at 3 threads.
    assert result.stdout == "True 2 True\n", result.stdout


@pytest.mark.skipif(not FREE_THREADED, reason="needs a free-threaded CPython")
def test_importing_curvalo_keeps_the_gil_off(child):
    result = child(
        """
import sys, warnings
warnings.simplefilter("error")
import curvalo
print(sys._is_gil_enabled())
"""
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "False\n"
    assert result.stderr == ""
