"""Every recorded call gives the same bits, the same exception and the same
text on fd 2 as when it was recorded (tests/data/recorded_cases.py).

The centroid and both least-squares fits do their own arithmetic: their
bits are checked exactly, in this process, on every machine (only a NaN may
have the processor's own sign). Taubin's fit and the overlap test get their
results from OpenBLAS, whose kernel the processor decides: they are checked
exactly under each kernel pinned in a child process, against the records of
that kernel, and, under the kernel this machine picks by itself, within the
measured bound of compare_recorded.PLAIN_ULPS of the reference records."""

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
OURS = [case for case in CASES if case["function"] not in recorded_cases.LAPACK]
LAPACK = [case for case in CASES if case["function"] in recorded_cases.LAPACK]
KERNELS = list(recorded_cases.KERNELS.get(platform.machine(), {}))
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


def expected(case):
    return {k: v for k, v in RECORDED[case["id"]].items() if k != "case"}


def test_every_case_is_recorded():
    assert sorted(RECORDED) == sorted(case["id"] for case in CASES)


@pytest.mark.parametrize("case", OURS, ids=[case["id"] for case in OURS])
def test_same_bits_as_recorded(case):
    want, got = expected(case), recorded_cases.run(case)
    verdict, _ = compare_recorded.judge(case, want, got)
    if platform.machine() == compare_recorded.RECORDED_ON or verdict != "nan sign":
        assert got == want, f"{case}\nrecorded {readable(want)}\ngot      {readable(got)}"


@pytest.fixture(scope="module")
def own_kernel():
    """(OpenBLAS's name of the kernel this process runs, the record made
    under it or None)."""
    corename = recorded_cases.openblas_corename()
    pinned = recorded_cases.record_of_corename(corename) if corename else None
    return corename, (recorded_cases.expected_under(pinned) if pinned else None)


@pytest.mark.parametrize("case", LAPACK, ids=[case["id"] for case in LAPACK])
def test_lapack_within_the_bound_under_this_machines_kernel(case, own_kernel):
    corename, records = own_kernel
    want, got = expected(case), recorded_cases.run(case)
    verdict, ulps = compare_recorded.judge(case, want, got)
    message = f"{case}\nrecorded {readable(want)}\ngot      {readable(got)}\nkernel {corename}; {OPENBLAS}"
    if verdict == "singular":
        # Rounding decides a degenerate problem: only the kernel's own
        # record says what it gives.
        if records is None:
            kernel = f"kernel {corename} has no record" if corename else "the LAPACK is not scipy-openblas32's"
            pytest.skip(f"degenerate input, {ulps} ulps from the reference; {kernel}")
        assert got == records[case["id"]], message
        return
    assert verdict != "moved", message


@pytest.fixture(scope="module")
def pinned_children():
    """A child per kernel that this processor can run and that has a
    record, all started at once; each test takes its own child's answer."""
    return {
        kernel: recorded_cases.start_pinned(kernel)
        for kernel in KERNELS
        if not recorded_cases.missing_features(kernel) and recorded_cases.kernel_record(kernel) is not None
    }


@pytest.mark.skipif(not KERNELS, reason=f"no OpenBLAS kernels are listed for {platform.machine()}")
@pytest.mark.skipif(recorded_cases.openblas_corename() is None, reason="the LAPACK loaded is not scipy-openblas32's")
@pytest.mark.parametrize("kernel", KERNELS or ["none"])
def test_same_bits_under_each_pinned_kernel(kernel, pinned_children):
    missing = recorded_cases.missing_features(kernel)
    if missing:
        pytest.skip(f"this processor cannot run kernel {kernel}: it lacks {', '.join(missing)}")
    record = recorded_cases.kernel_record(kernel)
    if record is None:
        pytest.skip(
            f"no record for kernel {kernel} on {platform.machine()}: "
            f"`python tests/data/recorded_cases.py --kernels {kernel}` makes it"
        )
    corename, outcomes = recorded_cases.pinned(pinned_children[kernel])
    assert corename == record["corename"], (
        f"OPENBLAS_CORETYPE={kernel} runs {corename}, recorded under {record['corename']}"
    )
    want = recorded_cases.expected_under(kernel)
    moved = {i: (readable(want[i]), readable(got)) for i, got in outcomes.items() if got != want[i]}
    assert not moved, f"under {kernel} ({corename}) {len(moved)} outcomes moved: {moved}\n{OPENBLAS}"
