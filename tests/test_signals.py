"""Every signal handler is heard during a call, and no call starts over.

A handler that raises ends a long call with its exception, whatever the
signal; a handler that returns lets the call go on where it was, with
nothing lost and nothing written twice; one SIGINT runs its handler once and
writes one byte to the wakeup fd. Each case runs in a child interpreter; the
signals come from this process or from a kernel timer, never from a thread
of the child.

A child knows when the module function has started: a profile hook sets
`inside` at its c_call event and clears it at its return, and a handler acts
only while `inside` holds and the interrupted frame is `call`'s. A call that
is not endless by construction is made again until a handler has acted in
one, so no case depends on how fast the machine is."""

import os
import signal
import subprocess
import sys
import textwrap

import pytest
from signal_child import signal_until_it_prints, signal_while_calling, started


def run(code, signum=None, period=0.05, timeout=120, stderr=subprocess.PIPE, stdin=None):
    """Runs PRELUDE and `code` in a child. With `signum`, once the child has
    printed "calling", sends it signum every `period` s until it prints
    again. Returns (returncode, stdout lines, stderr text)."""
    with started(textwrap.dedent(code), stdin=subprocess.PIPE if stdin else subprocess.DEVNULL, stderr=stderr) as child:
        if signum is not None:
            signal_while_calling(child, signum, timeout, period=period)
        if stdin:
            child.stdin.write(stdin)
            child.stdin.flush()
        out, err = child.communicate(timeout=timeout)
    return child.returncode, out.splitlines(), err or ""


# --- A handler that raises ends the call, whatever the signal --------------

ENDLESS_CALLS = {
    "nelder_mead, 50 points": """
        xs, ys = cloud(50, 1e6)
        def call():
            return curvalo.fit_lsq(xs, ys, endless)
        """,
    "nelder_mead, 50 points in lists": """
        xs, ys = (list(c) for c in cloud(50, 1e6))
        def call():
            return curvalo.fit_lsq(xs, ys, endless)
        """,
    "nelder_mead, 50 points, float32 arrays": """
        xs, ys = (c.astype(np.float32) for c in cloud(50, 1e6))
        def call():
            return curvalo.fit_lsq(xs, ys, endless)
        """,
}


@pytest.mark.parametrize("body", ENDLESS_CALLS.values(), ids=ENDLESS_CALLS.keys())
def test_a_kernel_timer_ends_an_endless_call(body):
    # The timer is armed as the call starts: its handler can only run
    # inside it. The call must end soon after the handler raised.
    rc, lines, err = run(
        body
        + """
        raised_at = None
        def on_alarm(signum, frame):
            global raised_at
            raised_at = time.monotonic()
            raise TimeoutError("budget spent")
        signal.signal(signal.SIGALRM, on_alarm)
        on_start = lambda: signal.setitimer(signal.ITIMER_REAL, 0.2)
        sys.setprofile(watch)
        try:
            call()
        except TimeoutError as e:
            ended = time.monotonic()
            sys.setprofile(None)
            print(repr(e))
            print(ended - raised_at < 0.05)
        """,
        timeout=60,
    )
    assert rc == 0, err
    assert lines == ["TimeoutError('budget spent')", "True"]


RAISING_HANDLERS = {
    "SIGTERM, sys.exit": (signal.SIGTERM, "sys.exit(3)", "SystemExit(3)"),
    "SIGUSR1, an error": (signal.SIGUSR1, "raise LookupError('usr1')", "LookupError('usr1')"),
    "SIGHUP, an error": (signal.SIGHUP, "raise RuntimeError('hup')", "RuntimeError('hup')"),
    "SIGINT, KeyboardInterrupt": (signal.SIGINT, "raise KeyboardInterrupt", "KeyboardInterrupt()"),
}


@pytest.mark.parametrize("body", ENDLESS_CALLS.values(), ids=ENDLESS_CALLS.keys())
@pytest.mark.parametrize("signum, action, shown", RAISING_HANDLERS.values(), ids=RAISING_HANDLERS.keys())
def test_a_handler_that_raises_ends_an_endless_call(body, signum, action, shown):
    rc, lines, err = run(
        body
        + f"""
        def handler(signum, frame):
            if in_call(frame):
                {action}
        signal.signal({int(signum)}, handler)
        print("calling", flush=True)
        sys.setprofile(watch)
        try:
            call()
        except BaseException as e:
            sys.setprofile(None)
            signal.signal({int(signum)}, signal.SIG_IGN)
            print(repr(e), flush=True)
        small_xs, small_ys = cloud(20, 1.0)
        print(curvalo.fit_lsq(small_xs, small_ys) == curvalo.fit_lsq(list(small_xs), list(small_ys)))
        """,
        signum=signum,
    )
    assert rc == 0, err
    assert lines == [shown, "True"]


# --- A handler that returns: the call goes on, nothing lost or twice ------

RETURNING_CASES = {
    # A restart per signal would never let this finish: it lasts longer
    # than the 50 ms between signals.
    "lbfgs, 10^6 points in place": """
        xs, ys = cloud(1_000_000, 5.0)
        def call():
            return curvalo.fit_lsq(xs, ys)
        """,
    "nelder_mead, 2 * 10^4 points in lists": """
        xs, ys = (list(c) for c in cloud(20_000, 5.0))
        p = curvalo.FitCircleParams()
        p.method = "nelder_mead"
        p.max_iters = 3000
        def call():
            return curvalo.fit_lsq(xs, ys, p)
        """,
    "taubin_svd, 10^6 points in place": """
        xs, ys = cloud(1_000_000, 5.0)
        def call():
            return curvalo.taubin_svd(xs, ys)
        """,
}
# Signals come every 50 ms, more often than any of these calls ends: a
# restart per signal would never let one finish. (The pass that copies an
# array stops for SIGINT and starts again, but it lasts a few milliseconds
# per million points.)
MANY_POINTS = "The number of points is too high"


@pytest.mark.parametrize("label", RETURNING_CASES.keys())
def test_a_handler_that_returns_lets_the_call_go_on(label):
    # SIGINT every 50 ms, whose handler returns; the call is made until a
    # signal has come in the middle of one. Each result has the bits of the
    # call made alone, and each call writes its notices once.
    rc, lines, err = run(
        RETURNING_CASES[label]
        + """
        alone = call()
        heard = 0
        def handler(signum, frame):
            global heard
            heard += in_call(frame)
        signal.signal(signal.SIGINT, handler)
        print("calling", flush=True)
        sys.setprofile(watch)
        calls = 0
        same = True
        while not heard:
            same = same and call() == alone
            calls += 1
        sys.setprofile(None)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        print(same, flush=True)
        print("calls", calls + 1, flush=True)
        """,
        signum=signal.SIGINT,
    )
    assert rc == 0, err
    assert lines[0] == "True"
    calls = int(lines[1].split()[1])
    assert err.count(MANY_POINTS) in (0, calls), err


def test_one_sigint_runs_its_handler_once_and_writes_the_wakeup_fd_once():
    # A pass over an array read in place (the centroid of 2^40 points) and
    # passes over owned memory (Nelder-Mead) both take the signal. The child
    # counts the bytes once this process has stopped signalling.
    rc, lines, err = wakeup_run()
    assert rc == 0, err
    assert lines == ["interrupted", "True", "interrupted", "True"]


def wakeup_run():
    code = textwrap.dedent(
        """
        r, w = os.pipe()
        os.set_blocking(w, False)
        os.set_blocking(r, False)
        signal.set_wakeup_fd(w)
        b = np.broadcast_to(1.0, (2**40,))
        xs, ys = cloud(50, 1e6)
        runs = 0
        def handler(signum, frame):
            global runs
            runs += 1
            if in_call(frame):
                raise KeyboardInterrupt
        signal.signal(signal.SIGINT, handler)
        def call():
            return curvalo.fit_geometrical(b, b) if first else curvalo.fit_lsq(xs, ys, endless)
        for first in (True, False):
            call_until_interrupted()
            sys.stdin.readline()  # the parent no longer signals
            for _ in range(3):
                time.sleep(0.01)  # a signal still on its way is handled
            data = b""
            try:
                while chunk := os.read(r, 4096):
                    data += chunk
            except BlockingIOError:
                pass
            print(len(data) == runs, flush=True)
            runs = 0
        """
    )
    lines = []
    with started(code, stdin=subprocess.PIPE) as child:
        for _ in range(2):
            signal_until_it_prints(child, signal.SIGINT, 60)
            lines.append(child.stdout.readline().strip())
            child.stdin.write("stopped\n")
            child.stdin.flush()
            lines.append(child.stdout.readline().strip())
        out, err = child.communicate(timeout=60)
    return child.returncode, lines, err


# Before 3.11 asyncio.run leaves SIGINT to the default handler, which raises.
@pytest.mark.skipif(sys.version_info < (3, 11), reason="asyncio.run handles SIGINT itself from 3.11 on")
def test_asyncio_first_ctrl_c_does_not_restart_the_blocking_call():
    # asyncio.run's SIGINT handler returns on the first Ctrl-C (it cancels
    # the main task): the blocking call goes on, writes its notice once and
    # gives its result; the run then ends with KeyboardInterrupt.
    rc, lines, err = run(
        RETURNING_CASES["nelder_mead, 2 * 10^4 points in lists"]
        + """
        import asyncio
        passed = False
        async def main():
            global passed
            loop_handler = signal.getsignal(signal.SIGINT)
            def handler(signum, frame):
                global passed
                if in_call(frame) and not passed:
                    passed = True
                    loop_handler(signum, frame)
            signal.signal(signal.SIGINT, handler)
            print("calling", flush=True)
            calls = 0
            while not passed:
                sys.setprofile(watch)
                result = call()
                sys.setprofile(None)
                calls += 1
            print(result == alone, calls, flush=True)
            await asyncio.sleep(0)
        alone = call()
        sys.stderr.write("--\\n")
        try:
            asyncio.run(main())
        except KeyboardInterrupt:
            print("KeyboardInterrupt")
        """,
        signum=signal.SIGINT,
    )
    assert rc == 0, err
    assert lines[0].split()[0] == "True" and lines[1:] == ["KeyboardInterrupt"]
    assert err.split("--\n")[1].count(MANY_POINTS) == int(lines[0].split()[1]), err


# --- What a restart after a pass over a buffer must not do ---------------


def test_a_restart_never_reads_a_one_shot_iterable_again():
    # xs iterates the same iterator each time; ys is an array read in place.
    # SIGINT stops the centroid's pass over ys, or the conversion of xs:
    # either way xs must be read once, in full.
    rc, lines, err = run(
        """
        class OneShot:
            def __init__(self, values):
                self.it = iter(values)
                self.n = len(values)
            def __len__(self):
                return self.n
            def __getitem__(self, i):
                raise IndexError
            def __iter__(self):
                return self.it
        values = [float(i) for i in range(1_000_000)]
        ys = np.ones(2_000_000)
        heard = 0
        def handler(signum, frame):
            global heard
            heard += in_call(frame)
        signal.signal(signal.SIGINT, handler)
        def call():
            return curvalo.fit_geometrical(xs, ys)
        print("calling", flush=True)
        results = set()
        sys.setprofile(watch)
        while not heard:
            xs = OneShot(values)
            results.add(tuple(call()))
        sys.setprofile(None)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        print(results, flush=True)
        """,
        signum=signal.SIGINT,
    )
    assert rc == 0, err
    assert lines == ["{(499999.5, 1.0)}"]


CONVERSIONS = {
    "float32": "np.broadcast_to(np.float32(1.5), (N,))",
    "int16": "np.broadcast_to(np.int16(-3), (N,))",
    "uint64": "np.broadcast_to(np.uint64(7), (N,))",
    "bool": "np.broadcast_to(np.bool_(True), (N,))",
}


@pytest.mark.parametrize("source", CONVERSIONS.values(), ids=CONVERSIONS.keys())
def test_sigint_is_heard_while_a_buffer_is_converted(source):
    # The handler acts only while xs is being converted: converting ys, next,
    # starts by calling its __iter__, which ends that time.
    rc, lines, err = run(
        f"""
        N = 30_000_000
        xs = {source}
        class After:
            def __len__(self):
                return 1
            def __getitem__(self, i):
                return [0.0][i]
            def __iter__(self):
                global converting
                converting = False
                return iter([0.0])
        acted = False
        def handler(signum, frame):
            global acted
            if in_call(frame) and converting:
                acted = True
                raise KeyboardInterrupt
        signal.signal(signal.SIGINT, handler)
        def call():
            return curvalo.fit_geometrical(xs, After())
        print("calling", flush=True)
        sys.setprofile(watch)
        while not acted:
            converting = True
            try:
                call()
            except KeyboardInterrupt:
                sys.setprofile(None)
                print("interrupted", flush=True)
        """,
        signum=signal.SIGINT,
    )
    assert rc == 0, err
    assert lines == ["interrupted"]


def test_a_blocked_write_to_fd_2_ends_on_sigint():
    # fd 2 is a full pipe that nobody reads: the length notice blocks until
    # the signal ends the write and the call.
    read_end, write_end = os.pipe()
    try:
        rc, lines, err = run(
            """
            os.set_blocking(2, False)
            try:
                while True:
                    os.write(2, b"x" * 65536)
            except BlockingIOError:
                pass
            os.set_blocking(2, True)
            def handler(signum, frame):
                if in_call(frame):
                    raise KeyboardInterrupt
            signal.signal(signal.SIGINT, handler)
            def call():
                return curvalo.fit_lsq([1.0, 2.0, 3.0], [1.0, 2.0])
            call_until_interrupted()
            """,
            signum=signal.SIGINT,
            stderr=write_end,
            timeout=30,
        )
    finally:
        os.close(read_end)
        os.close(write_end)
    assert rc == 0
    assert lines == ["interrupted"]


# --- __len__ is a hint, but not what ends the program ---------------------

LEN_ERRORS = {
    "KeyboardInterrupt": ("KeyboardInterrupt()", "KeyboardInterrupt()"),
    "SystemExit": ("SystemExit(2)", "SystemExit(2)"),
    "GeneratorExit": ("GeneratorExit()", "GeneratorExit()"),
    "ValueError": ("ValueError('bad')", "[2.0, 0.0]"),
    "TypeError": ("TypeError('no length')", "[2.0, 0.0]"),
    "OverflowError": ("OverflowError()", "[2.0, 0.0]"),
}


@pytest.mark.parametrize("error, outcome", LEN_ERRORS.values(), ids=LEN_ERRORS.keys())
def test_len_is_a_hint_but_what_is_no_error_ends_the_call(error, outcome):
    # A SIGTERM handler's sys.exit() or Ctrl-C may raise inside __len__.
    rc, lines, err = run(
        f"""
        class Rows:
            def __len__(self):
                raise {error}
            def __getitem__(self, i):
                return [1.0, 3.0][i]
            def __iter__(self):
                return iter([1.0, 3.0])
        try:
            print(curvalo.fit_geometrical(Rows(), [0.0]))
        except BaseException as e:
            print(repr(e))
        """
    )
    assert rc == 0, err
    assert lines == [outcome]


# --- Nothing a handler raises is lost -------------------------------------

# Python code of a column's export, patched so that a kernel timer expires
# while it runs: the handler's exception is raised inside the export.
SLOW_EXPORTS = {
    "pandas": ("pandas", "Series", "to_numpy"),
    "polars": ("polars", "Series", "null_count"),
}


@pytest.mark.parametrize("module, cls, method", SLOW_EXPORTS.values(), ids=SLOW_EXPORTS.keys())
def test_a_handler_that_raises_inside_an_export_ends_the_call(module, cls, method):
    pytest.importorskip(module)
    rc, lines, err = run(
        f"""
        import {module}
        exporting = {module}.{cls}.{method}
        def slow(self, *args, **kwargs):
            signal.setitimer(signal.ITIMER_REAL, 0.001)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                pass  # the timer's handler raises here
            return exporting(self, *args, **kwargs)
        {module}.{cls}.{method} = slow
        def on_alarm(signum, frame):
            raise TimeoutError("budget spent")
        signal.signal(signal.SIGALRM, on_alarm)
        xs, ys = ({module}.{cls}(c) for c in cloud(1000, 5.0))
        for fit in (curvalo.fit_geometrical, curvalo.fit_lsq, curvalo.taubin_svd):
            try:
                print(fit(xs, ys))
            except TimeoutError as e:
                print(repr(e))
        """
    )
    assert rc == 0, err
    assert lines == ["TimeoutError('budget spent')"] * 3


def full_stderr_run(code, before="", **kwargs):
    """run() of `before`, then of `code` with fd 2 a pipe that is full and
    that nobody reads."""
    read_end, write_end = os.pipe()
    try:
        return run(
            textwrap.dedent(before)
            + textwrap.dedent(
                """
                os.set_blocking(2, False)
                try:
                    while True:
                        os.write(2, b"x" * 65536)
                except BlockingIOError:
                    pass
                os.set_blocking(2, True)
                """
            )
            + textwrap.dedent(code),
            stderr=write_end,
            **kwargs,
        )
    finally:
        os.close(read_end)
        os.close(write_end)


# The failure's type, made before fd 2 is full: making it writes a report.
FAILURE_TYPE = """
p = curvalo.FitCircleParams()
p.method = "foo"
try:
    curvalo.fit_lsq([1.0], [1.0], p)
except BaseException as e:
    Failure = type(e)
"""

BLOCKED_REPORTS = {
    # An InternalFailure raised by Python code: the "resuming" report.
    "resumed, SIGINT": (
        "signal.SIGINT",
        "KeyboardInterrupt",
        "pass",
        "curvalo.fit_geometrical([0.0, Bad()], [1.0, 2.0])",
    ),
    # The timer repeats: on a loaded machine its first alarm may still come
    # while __float__ runs, whose frame is not the call's.
    "resumed, a timer": (
        "signal.SIGALRM",
        "TimeoutError('budget spent')",
        "signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)",
        "curvalo.fit_geometrical([0.0, Bad()], [1.0, 2.0])",
    ),
    # The report of the call's own internal failure.
    "own failure, SIGINT": ("signal.SIGINT", "KeyboardInterrupt", "pass", "curvalo.fit_lsq([1.0], [2.0], p)"),
}


@pytest.mark.parametrize("signum, raised, arm, call", BLOCKED_REPORTS.values(), ids=BLOCKED_REPORTS.keys())
def test_a_handler_ends_a_blocked_failure_report_with_its_exception(signum, raised, arm, call):
    # The report may be lost; the handler's exception, not the failure,
    # ends the call.
    rc, lines, err = full_stderr_run(
        f"""
        class Bad:
            def __float__(self):
                {arm}
                raise Failure("from Python")
        def handler(signum, frame):
            if in_call(frame):
                raise {raised}
        signal.signal({signum}, handler)
        def call():
            return {call}
        print("calling", flush=True)
        sys.setprofile(watch)
        try:
            call()
        except BaseException as e:
            sys.setprofile(None)
            print(type(e).__name__, flush=True)
        signal.setitimer(signal.ITIMER_REAL, 0)  # or an alarm at exit kills the child
        """,
        before=FAILURE_TYPE,
        signum=signal.SIGINT if "SIGINT" in signum else None,
        timeout=60,
    )
    assert rc == 0
    assert lines == (["calling"] if "SIGALRM" in signum else []) + [raised.split("(")[0]]


def test_a_signal_that_came_before_a_write_blocked_is_handled():
    # One timer expiry, 2 ms into a fit of unequal arrays with fd 2 full:
    # wherever it lands (the copy, which runs no handler, or the wait for
    # the length notice), its handler runs before the write can block.
    rc, lines, err = full_stderr_run(
        """
        xs, ys = cloud(10_000_000, 5.0)
        ys = ys[:-1]
        def on_alarm(signum, frame):
            raise TimeoutError("budget spent")
        signal.signal(signal.SIGALRM, on_alarm)
        def call():
            return curvalo.fit_lsq(xs, ys)
        on_start = lambda: signal.setitimer(signal.ITIMER_REAL, 0.002)
        sys.setprofile(watch)
        try:
            call()
        except TimeoutError as e:
            sys.setprofile(None)
            print(repr(e))
        """,
        timeout=60,
    )
    assert rc == 0
    assert lines == ["TimeoutError('budget spent')"]


# --- No Ctrl-C livelock in a fit -------------------------------------------

# The instrumented build of `make sanitize` is tens of times slower: there
# the fits take 10^6 points, which still exercises every path.
N_FIT = 1_000_000 if "libasan" in os.environ.get("LD_PRELOAD", "") else 10_000_000
LIVELOCK_CASES = {
    "fit_lsq, float64": ("fit_lsq", f"cloud({N_FIT}, 5.0)"),
    "taubin_svd, float64": ("taubin_svd", f"cloud({N_FIT}, 5.0)"),
    "fit_lsq, pandas": ("fit_lsq", f"(pd.Series(c) for c in cloud({N_FIT}, 5.0))"),
    "taubin_svd, pandas": ("taubin_svd", f"(pd.Series(c) for c in cloud({N_FIT}, 5.0))"),
    "fit_lsq, float32": ("fit_lsq", f"(c.astype(np.float32) for c in cloud({N_FIT}, 5.0))"),
}


@pytest.mark.parametrize("function, points", LIVELOCK_CASES.values(), ids=LIVELOCK_CASES.keys())
def test_sigint_every_5_ms_does_not_keep_a_fit_from_ending(function, points):
    # A pass over the caller's memory of 10^7 points is never stopped, so a
    # returning handler run every 5 ms lets the call end with its own bits.
    if "pd." in points:
        pytest.importorskip("pandas")
    rc, lines, err = run(
        f"""
        {"import pandas as pd" if "pd." in points else ""}
        xs, ys = {points}
        os.environ["OPENBLAS_NUM_THREADS"] = "1"
        def call():
            return curvalo.{function}(xs, ys)
        alone = call()
        heard = 0
        def handler(signum, frame):
            global heard
            heard += in_call(frame)
        signal.signal(signal.SIGINT, handler)
        print("calling", flush=True)
        sys.setprofile(watch)
        result = call()
        sys.setprofile(None)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        print(result == alone, heard > 0, flush=True)
        """,
        signum=signal.SIGINT,
        period=0.005,
        timeout=120,
    )
    assert rc == 0, err
    assert lines == ["True True"]


# --- Checks inside a list's growth copies -----------------------------------


def test_a_handler_runs_inside_the_growth_copy_of_a_long_list():
    # Past the reservation made from the length, the storage of a list's
    # values grows by a copy of 2^24 of them. The item that fills it arms a
    # fast timer; the handler, acting in the call's frame, changes the item
    # after it. Run inside the copy, it comes before that item is read.
    rc, lines, err = run(
        """
        N = 2**24 + 2**20
        K = 2**24 + 1
        armed = acted = False
        class Arm:
            def __float__(self):
                global armed
                armed = True
                signal.setitimer(signal.ITIMER_REAL, 0.0002, 0.0002)
                return 0.0
        xs = [1.0] * N
        xs[2**24] = Arm()
        def handler(signum, frame):
            global acted
            if armed and not acted and in_call(frame):
                acted = True
                signal.setitimer(signal.ITIMER_REAL, 0)
                xs[K] = 2.0**30
        signal.signal(signal.SIGALRM, handler)
        def call():
            return curvalo.fit_geometrical(xs, [0.0])
        sys.setprofile(watch)
        result = call()
        sys.setprofile(None)
        print(acted, result[0] == (N - 2 + 2.0**30) / N)
        """
    )
    assert rc == 0, err
    assert lines == ["True True"]
