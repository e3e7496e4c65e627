"""Ctrl-C and signal handlers during a call. A long call ends with
KeyboardInterrupt soon after SIGINT; a handler that changes the inputs and
returns cannot change what the call computes on once it has copied them
(before that, the call reads the changed arrays from the start); no handler
can crash a call or tear its inputs. Each case runs in a child interpreter.

The calls are long by construction (an iteration cap that cannot be reached,
or 2^40 points) or made again until the handler has acted in one, and the
child's handler acts only while the interpreter is inside the call (a
profile hook marks the module function's start and return), so no case
depends on how fast the machine is: the parent sends SIGINT until the
handler has acted."""

import signal
import textwrap

import pytest
from signal_child import signal_while_calling, started

# After PRELUDE: the SIGINT handler, which runs `act()` once, inside the call.
HANDLER = """
acted = False
def on_sigint(signum, frame):
    global acted
    if acted or not in_call(frame):
        return
    acted = True
    print("acted", flush=True)
    act()

signal.signal(signal.SIGINT, on_sigint)
"""

# The body defines the inputs, `act()` (what the handler does, once, inside
# the call) and `call()` (one line: the call), then prints what it checks.
# A call that ends before the handler acts in it (one bounded by size) is
# made again.
RUN_CALL = """
print("calling", flush=True)
sys.setprofile(watch)
while not acted:
    try:
        result = call()
    except KeyboardInterrupt:
        result = "interrupted"
sys.setprofile(None)
signal.signal(signal.SIGINT, signal.SIG_IGN)
"""


def interrupt(*parts, timeout=300):
    """Runs PRELUDE, HANDLER and the parts in a child; once it is calling,
    sends SIGINT every 50 ms until the handler has acted. Returns the child's
    stdout lines."""
    code = HANDLER + "".join(textwrap.dedent(part) for part in parts)
    with started(code) as child:
        signal_while_calling(child, signal.SIGINT, timeout, never="the handler never acted")
        out, err = child.communicate(timeout=timeout)
    assert child.returncode == 0, out + err
    return out.splitlines()


LONG_CALLS = {
    "centroid of 2^40 points read in place": """
        b = np.broadcast_to(1.0, (2**40,))
        def call():
            return curvalo.fit_geometrical(b, b)
        """,
    "nelder_mead, 50 points": """
        xs, ys = cloud(50, 1e6)
        def call():
            return curvalo.fit_lsq(xs, ys, endless)
        """,
    "nelder_mead, 10^5 points in lists": """
        xs, ys = (list(c) for c in cloud(100_000, 1e6))
        def call():
            return curvalo.fit_lsq(xs, ys, endless)
        """,
}


@pytest.mark.parametrize("body", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_sigint_ends_a_long_call(body):
    lines = interrupt(
        body,
        """
        def act():
            raise KeyboardInterrupt
        small_xs, small_ys = cloud(20, 1.0)
        expected = curvalo.fit_lsq(small_xs, small_ys)
        """,
        RUN_CALL,
        """
        print(result)
        print("after", curvalo.fit_lsq(small_xs, small_ys) == expected)
        """,
    )
    assert lines == ["acted", "interrupted", "after True"]


# Each handler changes the inputs the call reads, in place or by freeing
# their storage, and returns. A call on arrays computes on the arrays as
# they were before the handler ran (it had copied them) or after (the
# signal stopped the pass that copies them, and the call read them again);
# a call on lists reads them as iterating them would, item by item, and
# must simply give a centre.
CHANGES = {
    "list cleared": ("list", "xs.clear(); ys.clear()"),
    "list shrunk": ("list", "del xs[100:]; del ys[100:]"),
    "array data replaced": ("array", "xs.__setstate__(np.ones(3).__reduce__()[2])"),
    "array resized": ("array", "xs.resize(10, refcheck=False); ys.resize(10, refcheck=False)"),
    "array rewritten": ("array", "xs[:] += 100.0"),
    "array rewritten by a thread the handler waits for": (
        "array",
        "import threading; t = threading.Thread(target=lambda: xs.__iadd__(100.0)); t.start(); t.join()",
    ),
}


@pytest.mark.parametrize("kind, change", CHANGES.values(), ids=CHANGES.keys())
def test_handler_that_changes_the_inputs_cannot_change_a_copied_call(kind, change):
    convert = "list" if kind == "list" else "np.ascontiguousarray"
    lines = interrupt(
        f"""
        xs, ys = (np.array(c) for c in cloud(200_000, 1e3))
        xs, ys = {convert}(xs), {convert}(ys)
        p = curvalo.FitCircleParams()
        p.method = "nelder_mead"
        p.max_iters = 300
        before = curvalo.fit_lsq(list(xs), list(ys), p)
        def act():
            {change}
        def call():
            return curvalo.fit_lsq(xs, ys, p)
        """,
        RUN_CALL,
        """
        after = curvalo.fit_lsq(list(xs), list(ys), p)
        if isinstance(xs, list):
            print(len(result) == 2 and all(isinstance(v, float) for v in result))
        else:
            print(result in (before, after))
        """,
    )
    assert lines == ["acted", "True"]


@pytest.mark.parametrize("method", ["lbfgs", "nelder_mead"])
def test_handler_that_rewrites_an_array_cannot_tear_the_fit(method):
    # The fit must be the fit of the cloud before the write or after it,
    # never a mix. The call is made again until the handler acts in one.
    lines = interrupt(
        f"""
        xs, ys = cloud(20_000, 2.0)
        p = curvalo.FitCircleParams()
        p.method = "{method}"
        p.max_iters = 400
        before = curvalo.fit_lsq(xs.copy(), ys.copy(), p)
        def act():
            xs[:] += 100.0
        def call():
            return curvalo.fit_lsq(xs, ys, p)
        """,
        RUN_CALL,
        """
        after = curvalo.fit_lsq(xs.copy(), ys.copy(), p)
        print(result in (before, after))
        """,
    )
    assert lines == ["acted", "True"]


# A timer's handler runs inside the call too, at a check over memory the
# call owns: a list is read item by item as iterating it would be, and an
# array read in place is copied before a list beside it is converted.
TIMER_CASES = {
    "list cleared while converted": (
        "xs = [1.0] * 10_000_000\nhandler = lambda *a: xs.clear()",
        "curvalo.fit_geometrical(xs, [1.0])",
        [[1.0, 1.0], [float("nan"), 1.0]],
    ),
    "list shrunk while converted": (
        "xs = [1.0] * 10_000_000\ndef handler(*a):\n    del xs[100:]",
        "curvalo.fit_geometrical(xs, [1.0])",
        [[1.0, 1.0]],
    ),
    "array freed while the other is converted": (
        "xs = np.ones(4_000_000); ys = [1.0] * 4_000_000\n"
        "handler = lambda *a: xs.__setstate__(np.ones(3).__reduce__()[2])",
        "curvalo.fit_geometrical(xs, ys)",
        [[1.0, 1.0]],
    ),
}


@pytest.mark.parametrize("setup, call, outcomes", TIMER_CASES.values(), ids=TIMER_CASES.keys())
def test_timer_handler_cannot_tear_the_inputs(child, setup, call, outcomes):
    result = child(
        f"""
        import math, signal
        import numpy as np
        import curvalo
        {textwrap.indent(setup, " " * 8).strip()}
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.002, 0.002)
        for _ in range(5):
            print(repr({call}))
        signal.setitimer(signal.ITIMER_REAL, 0)
        """
    )
    assert result.returncode == 0, result.stderr
    allowed = [repr(o) for o in outcomes]
    assert all(line in allowed for line in result.stdout.splitlines()), result.stdout
