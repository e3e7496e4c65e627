"""How far this machine's results are from the recorded bits: the reference
records (recorded_results.json, made on x86_64 under OpenBLAS's SkylakeX
kernel of scipy-openblas32) and the records per kernel
(kernel_records.json).

    python tests/data/compare_recorded.py

The centroid and both least-squares methods do their own arithmetic, in a
fixed order, with no fused multiply-add, correctly rounded square roots and
glibc's sine and cosine: on any IEEE machine and under any kernel they keep
the recorded bits. Only a NaN may differ, in its sign: the sign of the NaN
that 0/0 makes is the processor's (set on x86, clear on Arm).

Taubin's fit and the overlap test hand their matrices to LAPACK, whose
OpenBLAS kernels differ between processors (blocking, vector width, fused
multiply-add on AVX2 and on Arm), so their results move within LAPACK's
rounding. On plain inputs (a cloud of three or more points on a circle,
arc or blob; two ellipses with finite, positive semi-axes of ordinary size)
the kernels measured give at most 384 ulps from the reference (every
x86_64 kernel of scipy-openblas32 0.3.34 on an AMD EPYC, and the aarch64
ones under qemu); PLAIN_ULPS bounds it with room. On degenerate ones the
problem itself is singular or underdetermined and rounding decides the
answer: a sum matrix is exactly singular under one kernel and nearly so
under another. Those are counted and listed, not judged against the
reference; each kernel's record holds them exactly.

Prints, per function, the verdicts under this process's kernel, then the
same under each kernel this processor can run, pinned in a child
(OPENBLAS_CORETYPE), against the reference and against the kernel's own
record. Exits 1 if any result moved beyond what is said above."""

import math
import pathlib
import platform
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import recorded_cases  # noqa: E402

RECORDED_ON = "x86_64"
EXACT = ("fit_geometrical", "fit_lsq")
PLAIN_ULPS = 512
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


def _tally(cases, recorded, outcomes):
    """({function: {verdict: count}}, {function: largest plain ulps}, listed lines)."""
    counts, largest, listed = {}, {}, []
    for case in cases:
        name = case["function"]
        verdict, ulps = judge(case, recorded[case["id"]], outcomes[case["id"]])
        counts.setdefault(name, {})
        counts[name][verdict] = counts[name].get(verdict, 0) + 1
        if verdict == "rounding":
            largest[name] = max(largest.get(name, 0), ulps)
        if verdict in ("singular", "moved"):
            shown = {k: v for k, v in case.items() if k not in ("id", "function", "seed")}
            listed.append(f"    {verdict:8} {case['id']} {shown}: {ulps} ulps")
    return counts, largest, listed


def _print_tally(counts, largest, indent="  "):
    for name, verdicts in counts.items():
        parts = [f"{n} {verdict}" for verdict, n in sorted(verdicts.items())]
        bound = f"; plain inputs within {largest[name]} ulps" if largest.get(name) else ""
        print(f"{indent}{name:29} {', '.join(parts)}{bound}")


def main():
    recorded = recorded_cases.reference()
    cases = recorded_cases.cases()
    lapack = [c for c in cases if c["function"] in recorded_cases.LAPACK]
    here = {c["id"]: recorded_cases.run(c) for c in cases}
    machine = platform.machine()
    print(
        f"recorded results ({recorded_cases.REFERENCE_MACHINE}, {recorded_cases.REFERENCE_KERNEL}) "
        f"against {machine}, Python {platform.python_version()}"
    )
    counts, largest, listed = _tally(cases, recorded, here)
    print(f"  under this process's kernel ({recorded_cases.openblas_corename()})")
    _print_tally(counts, largest, "    ")
    for line in listed:
        print(line)
    moved = sum(c.get("moved", 0) for c in counts.values())
    spread = max(largest.values(), default=0)

    children = {k: recorded_cases.start_pinned(k) for k in recorded_cases.runnable_kernels()}
    for kernel, child in children.items():
        corename, outcomes = recorded_cases.pinned(child)
        counts, largest, _ = _tally(lapack, recorded, outcomes)
        spread = max(spread, *largest.values(), 0)
        moved += sum(c.get("moved", 0) for c in counts.values())
        own = recorded_cases.expected_under(kernel, base=recorded)
        if own is None:
            verdict = "no record"
        else:
            record = recorded_cases.kernel_record(kernel)
            differ = sorted(i for i, got in outcomes.items() if got != own[i])
            wrong_kernel = corename != record["corename"]
            verdict = "record held" if not differ and not wrong_kernel else f"record MOVED: {differ or corename}"
            moved += len(differ) + wrong_kernel
        print(f"  pinned OPENBLAS_CORETYPE={kernel} (OpenBLAS runs {corename}): {verdict}")
        _print_tally(counts, largest, "    ")
    if not children:
        print(f"  no kernel of {machine} is listed for pinning")
    print(f"largest move on plain inputs: {spread} ulps (bound {PLAIN_ULPS})")
    print(f"comparison {'failed' if moved else 'passed'}: {moved} moved beyond their bound or their record")
    sys.exit(1 if moved else 0)


if __name__ == "__main__":
    main()
