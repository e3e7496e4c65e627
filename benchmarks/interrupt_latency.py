"""How soon each long call hears a signal: a child interpreter starts the
call and the signal comes, either SIGINT from this process or SIGALRM from
a kernel timer the child arms as the call starts (signal.setitimer); the
child's handler notes the time it runs inside the call. Every clock is the
system's monotonic clock, so the latency is the handler's time minus the
time the signal was sent (SIGINT) or the timer expired (SIGALRM). Prints
the median and the worst over the repeats, per call and signal. A pass over
an array read in place hears SIGINT only: those rows have no SIGALRM figure.

    python benchmarks/interrupt_latency.py [--repeats N]
"""

import argparse
import select
import signal
import statistics
import subprocess
import sys
import textwrap
import time

PRELUDE = """
import math, os, signal, sys, time
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np
import curvalo

def cloud(n, radius, noise=0.01):
    rng = np.random.default_rng(7)
    t = rng.uniform(0.0, 2.0 * math.pi, n)
    r = radius + rng.normal(0.0, radius * noise, n)
    return r * np.cos(t) + 3.0, r * np.sin(t) - 2.0

# On these clouds (50 noisy points of radius 1e6; 10^5 points on a circle
# of radius 1e3) the simplex cycles without its costs ever agreeing, so a
# run lasts until max_iters, which no machine reaches.

endless = curvalo.FitCircleParams()
endless.method = "nelder_mead"
endless.max_iters = 2**64 - 1

def in_call(frame):
    return frame.f_code is call.__code__ and frame.f_lineno == call.__code__.co_firstlineno + 1

# Prints the time it runs (SIGINT), or how long after the timer's expiry
# (SIGALRM).
def on_signal(signum, frame):
    if in_call(frame):
        now = time.monotonic()
        print(now - expiry if signum == signal.SIGALRM else now, flush=True)
        raise KeyboardInterrupt

expiry = None
def arm(frame, event, arg):
    global expiry
    if frame.f_code is call.__code__ and event == "c_call":
        expiry = time.monotonic() + DELAY
        signal.setitimer(signal.ITIMER_REAL, DELAY)

signal.signal(signal.SIGINT, on_signal)
signal.signal(signal.SIGALRM, on_signal)
"""

RUN_SIGINT = """
print("calling", flush=True)
while True:
    try:
        call()
    except KeyboardInterrupt:
        break
    except BaseException:
        pass
"""

# The timer expires DELAY s into the call; a call that ends first is made
# again. The child prints the latency itself.
RUN_SIGALRM = """
print("calling", flush=True)
sys.setprofile(arm)
while True:
    try:
        call()
    except KeyboardInterrupt:
        break
    except BaseException:
        pass
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
sys.setprofile(None)
"""

# Each call is long by construction, or made again until the signal comes
# inside it. (label, body, DELAY for the timer or None: no SIGALRM row.)
CALLS = [
    (
        "fit_geometrical, 2^40 points in place",
        """
        b = np.broadcast_to(1.0, (2**40,))
        def call():
            return curvalo.fit_geometrical(b, b)
        """,
        None,
    ),
    (
        "fit_geometrical, 10^8 points in place",
        """
        xs, ys = cloud(100_000_000, 1e3, noise=0.0)
        def call():
            return curvalo.fit_geometrical(xs, ys)
        """,
        None,
    ),
    (
        "fit_geometrical, 3*10^7 points in a list",
        """
        xs = [1.0] * 30_000_000
        def call():
            return curvalo.fit_geometrical(xs, [1.0])
        """,
        0.15,  # past 2^24 items: the growth copy
    ),
    (
        "fit_geometrical, 10^7 points in a list",
        """
        xs = [1.0] * 10_000_000
        def call():
            return curvalo.fit_geometrical(xs, xs)
        """,
        0.02,
    ),
    (
        "conversion of 3*10^7 float32 (taubin_svd)",
        """
        xs = np.broadcast_to(np.float32(1.0), (30_000_000,))
        def call():
            return curvalo.taubin_svd(xs, [1.0])  # refused once converted
        """,
        None,
    ),
    (
        "fit_lsq Nelder-Mead, 50 points",
        """
        xs, ys = cloud(50, 1e6)
        def call():
            return curvalo.fit_lsq(xs, ys, endless)
        """,
        0.1,
    ),
    (
        "fit_lsq Nelder-Mead, 10^5 points in place",
        """
        xs, ys = cloud(100_000, 1e3, noise=0.0)
        def call():
            return curvalo.fit_lsq(xs, ys, endless)
        """,
        0.1,
    ),
    (
        "fit_lsq L-BFGS, 10^7 points in place",
        """
        xs, ys = cloud(10_000_000, 1e3, noise=0.0)
        def call():
            return curvalo.fit_lsq(xs, ys)
        """,
        0.05,
    ),
    (
        "fit_lsq L-BFGS, 10^8 points in place",
        """
        xs, ys = cloud(100_000_000, 1e3, noise=0.0)
        def call():
            return curvalo.fit_lsq(xs, ys)
        """,
        0.05,
    ),
    (
        "taubin_svd, 10^7 points in place",
        """
        xs, ys = cloud(10_000_000, 1e3, noise=0.0)
        def call():
            return curvalo.taubin_svd(xs, ys)
        """,
        None,  # the SVD, which no signal stops, takes most of the call
    ),
]


def child(code):
    return subprocess.Popen(
        [sys.executable, "-c", code],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )


def sigint_latency(body, timeout=300):
    with child(PRELUDE + textwrap.dedent(body) + RUN_SIGINT) as proc:
        try:
            assert proc.stdout.readline() == "calling\n"
            time.sleep(0.3)  # into the call; a miss is simply sent again
            deadline = time.monotonic() + timeout
            while True:
                sent = time.monotonic()
                proc.send_signal(signal.SIGINT)
                if select.select([proc.stdout], [], [], 0.5)[0]:
                    break
                assert time.monotonic() < deadline, "no answer"
            answered = float(proc.stdout.readline())
            proc.wait(timeout=timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
    return answered - sent


def sigalrm_latency(body, delay, timeout=300):
    code = PRELUDE + f"DELAY = {delay}\n" + textwrap.dedent(body) + RUN_SIGALRM
    with child(code) as proc:
        try:
            assert proc.stdout.readline() == "calling\n"
            answered = float(proc.stdout.readline())
            proc.wait(timeout=timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
    return answered


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    print("Signal latency, from the signal to its handler running inside the call:")
    for label, body, delay in CALLS:
        times = [sigint_latency(body) for _ in range(args.repeats)]
        line = f"  {label:42s} SIGINT median {statistics.median(times) * 1e3:7.2f} ms, worst {max(times) * 1e3:7.2f} ms"
        if delay is not None:
            alarm = [sigalrm_latency(body, delay) for _ in range(args.repeats)]
            line += f"; SIGALRM median {statistics.median(alarm) * 1e3:7.2f} ms, worst {max(alarm) * 1e3:7.2f} ms"
        print(line)


if __name__ == "__main__":
    main()
