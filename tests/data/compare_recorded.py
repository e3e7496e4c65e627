"""How far this machine's results are from the recorded bits, which were
recorded on x86_64 with the OpenBLAS of scipy-openblas32.

    python tests/data/compare_recorded.py

The centroid and both least-squares methods do their own arithmetic, in a
fixed order, with no fused multiply-add, correctly rounded square roots and
glibc's sine and cosine: on any IEEE machine they keep the recorded bits.
Only a NaN may differ, in its sign: the sign of the NaN that 0/0 makes is
the processor's (set on x86, clear on Arm).

Taubin's fit and the overlap test hand their matrices to LAPACK, whose
OpenBLAS build differs between processors (the aarch64 build fuses multiply
and add inside the SVD and LU routines), so their results move within
LAPACK's rounding. On plain inputs (a cloud of three or more points on a
circle, arc or blob; two ellipses with finite, positive semi-axes of
ordinary size) that is a few ulps and never more than PLAIN_ULPS. On
degenerate ones the problem itself is singular or underdetermined and
rounding decides the answer: a sum matrix is exactly singular on one
machine and nearly so on the other. Those are counted and listed, not
judged.

Prints one line per function and exits 1 if any result moved beyond what is
said above."""

import json
import math
import pathlib
import platform
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import recorded_cases  # noqa: E402

RECORDED_ON = "x86_64"
EXACT = ("fit_geometrical", "fit_lsq")
PLAIN_ULPS = 2**12
PLAIN_KINDS = ("circle", "arc", "blob", "integers", "offset", "tiny", "large")


def ordered(value):
    """The integer whose order is the order of the doubles (for ulps)."""
    (n,) = struct.unpack(">q", struct.pack(">d", value))
    return n if n >= 0 else -(n & 0x7FFFFFFFFFFFFFFF)


def as_floats(result):
    return [struct.unpack(">d", bytes.fromhex(b))[0] for b in ([result] if isinstance(result, str) else result)]


def plain(case):
    if case["function"] == "check_ellipsoid_intersection":
        return case["degenerate"] == [None, None]
    if case["function"] == "taubin_svd":
        return case["kind"] in PLAIN_KINDS and min(case["n"], case["n_ys"]) >= 3
    return True


def judge(case, expected, got):
    """(verdict, ulps): 'same' bits; 'nan sign' (NaN on both, another sign);
    'rounding' (a LAPACK result within its bound); 'singular' (a degenerate
    LAPACK case that moved); 'moved' (wrong here)."""
    if got == expected:
        return "same", 0
    lapack = case["function"] not in EXACT
    if not ("result" in expected and "result" in got and got["stderr"] == expected["stderr"]):
        return ("moved" if not lapack or plain(case) else "singular"), math.inf
    ulps, nan_sign = 0, False
    for x, y in zip(as_floats(expected["result"]), as_floats(got["result"]), strict=True):
        if math.isnan(x) and math.isnan(y):
            nan_sign = True
        elif math.isnan(x) or math.isnan(y) or math.isinf(x) or math.isinf(y):
            ulps = math.inf if x != y else ulps
        else:
            ulps = max(ulps, abs(ordered(x) - ordered(y)))
    if ulps == 0:
        return ("nan sign" if nan_sign else "same"), 0
    if not lapack:
        return "moved", ulps
    if not plain(case):
        return "singular", ulps
    return ("rounding" if ulps <= PLAIN_ULPS else "moved"), ulps


def main():
    recorded = json.loads(recorded_cases.RESULTS.read_text())
    counts = {name: {} for name in recorded_cases.FUNCTIONS}
    largest = {name: 0 for name in recorded_cases.FUNCTIONS}
    listed = []
    for case in recorded_cases.cases():
        expected = {k: v for k, v in recorded[case["id"]].items() if k != "case"}
        verdict, ulps = judge(case, expected, recorded_cases.run(case))
        name = case["function"]
        counts[name][verdict] = counts[name].get(verdict, 0) + 1
        if verdict == "rounding":
            largest[name] = max(largest[name], ulps)
        if verdict in ("singular", "moved"):
            shown = {k: v for k, v in case.items() if k not in ("id", "function", "seed")}
            listed.append(f"  {verdict:8} {case['id']} {shown}: {ulps} ulps")

    print(f"recorded results ({RECORDED_ON}) against {platform.machine()}, Python {platform.python_version()}")
    for name in recorded_cases.FUNCTIONS:
        parts = [f"{n} {verdict}" for verdict, n in sorted(counts[name].items())]
        bound = f"; plain inputs within {largest[name]} ulps" if largest[name] else ""
        print(f"  {name:29} {', '.join(parts)}{bound}")
    for line in listed:
        print(line)
    moved = sum(c.get("moved", 0) for c in counts.values())
    print(f"comparison {'failed' if moved else 'passed'}: {moved} moved beyond their bound")
    sys.exit(1 if moved else 0)


if __name__ == "__main__":
    main()
