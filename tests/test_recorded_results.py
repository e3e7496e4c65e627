"""Every recorded call gives the same bits, the same exception and the same
text on fd 2 as when it was recorded (tests/data/recorded_cases.py). On
another processor, LAPACK's results may move within its rounding and a NaN
may have the other sign (tests/data/compare_recorded.py says why)."""

import json
import pathlib
import platform
import struct
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).with_name("data")))
import compare_recorded  # noqa: E402
import recorded_cases  # noqa: E402

RECORDED = json.loads(recorded_cases.RESULTS.read_text())
CASES = recorded_cases.cases()
# Taubin's bits come from OpenBLAS's dgesvd_, so another build of it can move
# them: a failure says which build the bits were recorded with.
OPENBLAS = (
    f"recorded with {recorded_cases.OPENBLAS} {recorded_cases.recorded_openblas()}; "
    f"this run has {recorded_cases.installed_version(recorded_cases.OPENBLAS)}. "
    "`python tests/data/recorded_cases.py --compare` lists every moved case."
)


def readable(outcome):
    """Result bits shown as float.hex as well, for the failure message."""
    result = outcome.get("result")
    if result is None:
        return outcome
    as_hex = [
        float.hex(struct.unpack(">d", bytes.fromhex(b))[0]) for b in ([result] if isinstance(result, str) else result)
    ]
    return {**outcome, "hex": as_hex}


def test_every_case_is_recorded():
    assert sorted(RECORDED) == sorted(case["id"] for case in CASES)


@pytest.mark.parametrize("case", CASES, ids=[case["id"] for case in CASES])
def test_same_bits_as_recorded(case):
    expected = {k: v for k, v in RECORDED[case["id"]].items() if k != "case"}
    got = recorded_cases.run(case)
    if platform.machine() == compare_recorded.RECORDED_ON:
        assert got == expected, f"{case}\nrecorded {readable(expected)}\ngot      {readable(got)}\n{OPENBLAS}"
        return
    verdict, ulps = compare_recorded.judge(case, expected, got)
    if verdict == "singular":
        pytest.skip(f"degenerate input: LAPACK's rounding on {platform.machine()} decides it ({ulps} ulps)")
    assert verdict != "moved", f"{case}\nrecorded {readable(expected)}\ngot      {readable(got)}\n{OPENBLAS}"
