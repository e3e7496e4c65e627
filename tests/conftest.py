"""Shared helpers: a child interpreter for output on fd 2 and for calls that
must be shown to end."""

import subprocess
import sys
import textwrap

import pytest


class ChildResult:
    def __init__(self, completed):
        self.returncode = completed.returncode
        self.stdout = completed.stdout.decode("utf-8", "replace")
        self.stderr = completed.stderr.decode("utf-8", "replace")


def run_child(code, timeout=60):
    """Runs `code` in a fresh interpreter; fails the test if it does not end."""
    try:
        completed = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            capture_output=True,
            timeout=timeout,
            stdin=subprocess.DEVNULL,
        )
    except subprocess.TimeoutExpired:
        pytest.fail(f"child did not end within {timeout} s:\n{code}")
    return ChildResult(completed)


@pytest.fixture
def child():
    return run_child
