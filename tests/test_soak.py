"""Leaks: a soak of mixed calls (every success and failure kind) leaves
reference counts and the heap as they were. `make soak` runs it longer."""

import subprocess
import sys
from pathlib import Path

import pytest

SOAK = Path(__file__).resolve().parent.parent / "fuzz" / "soak.py"


# Past the default: the run below has a deadline of its own, which says more.
@pytest.mark.timeout(960)
def test_mixed_calls_leak_nothing():
    completed = subprocess.run(
        [sys.executable, str(SOAK), "--calls", "100000"],
        capture_output=True,
        text=True,
        timeout=900,
        stdin=subprocess.DEVNULL,
    )
    assert completed.returncode == 0, completed.stdout + completed.stderr
    assert "0 reference counts changed" in completed.stdout
