"""curvalo_fit's calls compute without the interpreter lock and hear
signals: a handler that raises during a long fit ends it with its exception,
one that returns lets it finish, and another thread keeps running while a
fit computes. Each runs in a child with a timeout."""

import pytest

PRELUDE = """
import signal, sys, threading, time
import numpy as np
import curvalo_fit

class Stop(Exception):
    pass

# True while the compiled call runs (the profile hook sees it start and end):
# a handler that raises then is heard inside the call.
inside = False
def watch(frame, event, arg):
    global inside
    if event == "c_call" and getattr(arg, "__module__", None) == "curvalo_fit._core":
        inside = True
    elif event in ("c_return", "c_exception") and getattr(arg, "__module__", None) == "curvalo_fit._core":
        inside = False

# Raises once: a later tick, handled in the profile hook or in the except
# clause, must not replace the exception the call ended with.
raised = []
def raise_inside(signum, frame):
    if inside and not raised:
        raised.append(signum)
        raise Stop

# 4 * 10^6 points: the conversions and the fits are many passes of
# milliseconds each, longer than the timer's period by construction.
rng = np.random.default_rng(0)
n = 4_000_000
xs, ys = rng.normal(size=(2, n))
labels = np.arange(n) // 40
"""

CALLS = {
    "fit_circle": "curvalo_fit.fit_circle(xs, ys)",
    "fit_circles": "curvalo_fit.fit_circles(xs, ys, labels, workers=2)",
    "ransac_circle": "curvalo_fit.ransac_circle(xs, ys, 1e-9, max_trials=10**9, stop_probability=1.0, seed=1)",
    "fit_ellipse": "curvalo_fit.fit_ellipse(xs, ys)",
}


@pytest.mark.parametrize("signum", ["SIGALRM", "SIGINT"])
@pytest.mark.parametrize("name", sorted(CALLS))
def test_a_handler_that_raises_ends_the_call(child, name, signum):
    code = (
        PRELUDE
        + f"""
signal.signal(signal.{signum}, raise_inside)
# From a kernel timer or another process: with a GIL, a call on the main
# thread keeps the lock, so a Python thread could not tick meanwhile.
import os, subprocess
ticker = None
if {signum!r} == "SIGALRM":
    signal.setitimer(signal.ITIMER_REAL, 0.02, 0.02)
else:
    ticker = subprocess.Popen(
        ["sh", "-c", f"while kill -INT {{os.getpid()}}; do sleep 0.02; done"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
sys.setprofile(watch)
try:
    {CALLS[name]}
    print("returned")
except Stop:
    print("stopped", raised)
finally:
    sys.setprofile(None)
    signal.setitimer(signal.ITIMER_REAL, 0, 0)
    if ticker is not None:
        ticker.kill()
        ticker.wait()
"""
    )
    result = child(code, timeout=120)
    assert result.stdout.strip().startswith("stopped"), result.stdout + result.stderr


def test_a_handler_that_returns_lets_the_call_finish(child):
    code = (
        PRELUDE
        + """
calls = []
signal.signal(signal.SIGALRM, lambda *a: calls.append(inside))
signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
sys.setprofile(watch)
fits = curvalo_fit.fit_circles(xs, ys, labels)
sys.setprofile(None)
signal.setitimer(signal.ITIMER_REAL, 0, 0)
print(len(fits), any(calls))
"""
    )
    result = child(code, timeout=120)
    assert result.stdout.split() == ["100000", "True"], result.stdout + result.stderr


def test_another_thread_runs_while_a_fit_computes(child):
    code = (
        PRELUDE
        + """
started = threading.Event()
def fit():
    started.set()
    for _ in range(3):
        curvalo_fit.fit_circle(xs, ys)
worker = threading.Thread(target=fit)
begin = time.perf_counter()
worker.start()
started.wait()
last, gap = time.perf_counter(), 0.0
while worker.is_alive():
    time.sleep(0.001)
    now = time.perf_counter()
    gap, last = max(gap, now - last), now
print(gap / (last - begin))
"""
    )
    result = child(code, timeout=120)
    assert float(result.stdout) < 1 / 3, result.stdout + result.stderr
