"""The child interpreter of the tests of signals during a call: PRELUDE, the
code each child starts with, and the parent's side, which starts a child and
signals it while it calls."""

import contextlib
import select
import subprocess
import sys
import time

PRELUDE = """
import math, os, signal, sys, time
import numpy as np
import curvalo

# Ctrl-C's own handler, as an interactive interpreter has it: a child
# started from a shell's background job inherits SIGINT ignored, and
# asyncio.run, for one, then installs no handler of its own.
signal.signal(signal.SIGINT, signal.default_int_handler)

def cloud(n, radius, seed=7):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0.0, 2.0 * math.pi, n)
    r = radius + rng.normal(0.0, radius / 100.0, n)
    return r * np.cos(t) + 3.0, r * np.sin(t) - 2.0

# Nelder-Mead stops when the costs of its vertices agree to an absolute
# tolerance. On a cloud of radius 1e6 the simplex cycles without their ever
# agreeing (the same best vertex after 10^6 and 10^7 iterations), so the
# call runs until max_iters, which no machine reaches. (On radius 1e3 its
# vertices meet, and it stops within milliseconds.)
endless = curvalo.FitCircleParams()
endless.method = "nelder_mead"
endless.max_iters = 2**64 - 1

# True from the moment the module function in call() starts until it
# returns. The profile hook runs before the interpreter looks at pending
# signals again, so a handler that runs right after the call returned (its
# frame still at the call's line) sees False and does not act: acting then
# would change the inputs of a call that has already read them.
inside = False
on_start = None  # run by the hook as the call starts
def watch(frame, event, arg):
    global inside
    if frame.f_code is call.__code__ and event in ("c_call", "c_return", "c_exception"):
        inside = event == "c_call"
        if inside and on_start is not None:
            on_start()

# Whether a handler's frame is call()'s while its module function runs.
def in_call(frame):
    return inside and frame is not None and frame.f_code is call.__code__

# Prints "calling", makes the call once under the hook, and prints
# "interrupted" if KeyboardInterrupt ends it.
def call_until_interrupted():
    print("calling", flush=True)
    sys.setprofile(watch)
    try:
        call()
    except KeyboardInterrupt:
        sys.setprofile(None)
        print("interrupted", flush=True)
"""


@contextlib.contextmanager
def started(code, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE):
    """A child that runs PRELUDE and then `code`, its stdout a text pipe;
    killed on leaving if it still runs."""
    with subprocess.Popen(
        [sys.executable, "-c", PRELUDE + code],
        stdin=stdin,
        stdout=subprocess.PIPE,
        stderr=stderr,
        text=True,
    ) as child:
        try:
            yield child
        finally:
            if child.poll() is None:
                child.kill()


def signal_while_calling(child, signum, timeout, never="the call never ended", period=0.05):
    """Once the child has printed "calling" (within `timeout` s), sends it
    `signum` every `period` s until it prints again; fails with `never`
    after `timeout` s."""
    ready, _, _ = select.select([child.stdout], [], [], timeout)
    assert ready, "the child never called"
    signal_until_it_prints(child, signum, timeout, never, period)


def signal_until_it_prints(child, signum, timeout, never="the call never ended", period=0.05):
    """Reads the child's "calling" line, then sends it `signum` every `period`
    s until it prints again; fails with `never` after `timeout` s. Where the
    child prints "calling" right after a line already read, it may wait in
    the reader's buffer, where select does not see it: read it directly."""
    assert child.stdout.readline() == "calling\n", child.stderr.read() if child.stderr else None
    deadline = time.monotonic() + timeout
    while not select.select([child.stdout], [], [], period)[0]:
        assert time.monotonic() < deadline, never
        child.send_signal(signum)
