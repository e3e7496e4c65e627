"""How soon each long call answers Ctrl-C: a child interpreter starts the
call, the parent sends SIGINT, and the child's handler notes the time it
runs inside the call. Both read the system's monotonic clock, so the
latency is the handler's time minus the time the signal was sent. Prints
the median and the worst over the repeats, per call.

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

def cloud(n, radius):
    rng = np.random.default_rng(7)
    t = rng.uniform(0.0, 2.0 * math.pi, n)
    return radius * np.cos(t) + 3.0, radius * np.sin(t) - 2.0

endless = curvalo.FitCircleParams()
endless.method = "nelder_mead"
endless.max_iters = 2**64 - 1

def on_sigint(signum, frame):
    if frame.f_code is call.__code__ and frame.f_lineno == call.__code__.co_firstlineno + 1:
        print(time.monotonic(), flush=True)
        raise KeyboardInterrupt

signal.signal(signal.SIGINT, on_sigint)
"""

RUN = """
print("calling", flush=True)
while True:
    try:
        call()
    except KeyboardInterrupt:
        break
"""

# Each call is long by construction (or, for the last, by size); the child
# calls it again until the handler has acted inside it.
CALLS = {
    "fit_geometrical, 2^40 points in place": """
        b = np.broadcast_to(1.0, (2**40,))
        def call():
            return curvalo.fit_geometrical(b, b)
        """,
    "fit_geometrical, 10^7 points in a list": """
        xs = [1.0] * 10_000_000
        def call():
            return curvalo.fit_geometrical(xs, xs)
        """,
    "fit_lsq Nelder-Mead, 10^5 points in place": """
        xs, ys = cloud(100_000, 1e3)
        def call():
            return curvalo.fit_lsq(xs, ys, endless)
        """,
    "fit_lsq L-BFGS, 10^6 points in place": """
        xs, ys = cloud(1_000_000, 1e3)
        def call():
            return curvalo.fit_lsq(xs, ys)
        """,
    "taubin_svd, 10^7 points in place": """
        xs, ys = cloud(10_000_000, 1e3)
        def call():
            return curvalo.taubin_svd(xs, ys)
        """,
}


def latency(body, timeout=300):
    code = PRELUDE + textwrap.dedent(body) + RUN
    with subprocess.Popen(
        [sys.executable, "-c", code],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        text=True,
    ) as child:
        try:
            assert child.stdout.readline() == "calling\n"
            time.sleep(0.3)  # into the call; a miss is simply sent again
            deadline = time.monotonic() + timeout
            while True:
                sent = time.monotonic()
                child.send_signal(signal.SIGINT)
                if select.select([child.stdout], [], [], 0.5)[0]:
                    break
                assert time.monotonic() < deadline, "no answer"
            answered = float(child.stdout.readline())
            child.wait(timeout=timeout)
        finally:
            if child.poll() is None:
                child.kill()
    return answered - sent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    print("Ctrl-C latency, from SIGINT sent to the handler running inside the call:")
    for label, body in CALLS.items():
        times = [latency(body) for _ in range(args.repeats)]
        print(f"  {label:42s} median {statistics.median(times) * 1e3:7.2f} ms, worst {max(times) * 1e3:7.2f} ms")


if __name__ == "__main__":
    main()
