"""Fuzzes the module for a given time: batches of hypothesis cases run in
child processes, so that a crash is caught and the input in flight saved.

    python fuzz/run.py --seconds 60          fuzz; exit 1 on any finding
    python fuzz/run.py --seed 7              the same batches as another run with seed 7
    python fuzz/run.py --batch-seed 123      one batch again, the one a finding names
    python fuzz/run.py --replay FILE.json    run one saved case again

Without --seed a seed is drawn at random; either way it is printed first,
and a finding prints the commands that replay it.

A finding is a crash (the child died), a hang (one call over --hang
seconds) or a mismatch with the model of the binding rules (shrunk to a
small case by hypothesis). Each is saved as JSON under --out/findings."""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
MISMATCH_EXIT = 3


def worker(args):
    """One batch of cases in this process. Hypothesis turns random bytes into
    cases (its fuzzing entry point: no shrinking, many more cases per second
    than its test engine). The case in flight is kept in --current (emptied
    after each call) for the parent to save on a crash."""
    from hypothesis import HealthCheck, given, settings

    import model
    from cases import cases, internal_failure_type

    failure_type = internal_failure_type()
    fd = os.open(args.current, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    found = []

    @settings(deadline=None, database=None, suppress_health_check=list(HealthCheck))
    @given(cases)
    def one(case):
        text = json.dumps(case).encode()
        os.pwrite(fd, text, 0)
        os.ftruncate(fd, len(text))
        problem = model.check(case, failure_type)
        os.ftruncate(fd, 0)
        if problem:
            found[:] = [case, problem]
            raise AssertionError(problem)

    rng = random.Random(args.seed)
    status = 0
    try:
        for _ in range(args.examples):
            one.hypothesis.fuzz_one_input(rng.randbytes(4096))
    except AssertionError:
        Path(args.found).write_text(json.dumps({"kind": "mismatch", "case": found[0], "problem": found[1]}))
        status = MISMATCH_EXIT
    print(json.dumps({"calls": model.CALLS[0]}), flush=True)
    return status


def save(out, kind, record, seeds):
    record = {**record, **seeds}
    findings = out / "findings"
    findings.mkdir(parents=True, exist_ok=True)
    path = findings / f"{kind}-{time.strftime('%Y%m%d-%H%M%S')}-{os.getpid()}.json"
    path.write_text(json.dumps(record, indent=1))
    print(f"fuzz: {kind} saved to {path}\n{json.dumps(record)}", flush=True)
    return path


def tail(path, lines=40):
    try:
        return "\n".join(path.read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return ""


def run_batch(args, out, batch_seed, seed):
    """Runs one child; returns (calls, finding kind or None, saved finding or None)."""
    current, found, stderr_path = out / "current.json", out / "found.json", out / "worker-stderr.log"
    for path in (current, found):
        path.unlink(missing_ok=True)
    command = [
        sys.executable,
        str(HERE / "run.py"),
        "--worker",
        "--seed",
        str(batch_seed),
        "--examples",
        str(args.examples),
        "--current",
        str(current),
        "--found",
        str(found),
    ]
    with open(stderr_path, "wb") as stderr:
        child = subprocess.Popen(
            command, stdout=subprocess.PIPE, stderr=stderr, stdin=subprocess.DEVNULL, start_new_session=True, cwd=HERE
        )
        hung = None
        while child.poll() is None:
            time.sleep(0.05)
            try:
                status = current.stat()
            except FileNotFoundError:
                continue
            if status.st_size > 0 and time.time() - status.st_mtime > args.hang:
                hung = current.read_text()
                if hung:  # still the same call
                    os.killpg(child.pid, signal.SIGKILL)
                    child.wait()
                    break
    output = child.stdout.read().decode(errors="replace")
    calls = 0
    for line in output.splitlines():
        if line.startswith('{"calls"'):
            calls = json.loads(line)["calls"]
    seeds = {"seed": seed, "batch_seed": batch_seed}
    if hung:
        return calls, "hang", save(out, "hang", {"kind": "hang", "seconds": args.hang, "case": json.loads(hung)}, seeds)
    if child.returncode == 0:
        return calls, None, None
    if child.returncode == MISMATCH_EXIT and found.exists():
        return calls, "mismatch", save(out, "mismatch", json.loads(found.read_text()), seeds)
    in_flight = current.read_text() if current.exists() else ""
    path = save(
        out,
        "crash",
        {
            "kind": "crash",
            "returncode": child.returncode,
            "case": json.loads(in_flight) if in_flight else None,
            "stderr": tail(stderr_path),
        },
        seeds,
    )
    return calls, "crash", path


def replay(path):
    import model
    from cases import internal_failure_type

    record = json.loads(Path(path).read_text())
    case = record.get("case", record)
    print(json.dumps(case))
    problem = model.check(case, internal_failure_type())
    print(problem or "no difference from the model")
    return 1 if problem else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--examples", type=int, default=1500, help="cases per child process")
    parser.add_argument("--hang", type=float, default=1.0, help="seconds one call may take")
    parser.add_argument("--out", type=Path, default=HERE.parent / "build" / "fuzz")
    parser.add_argument("--seed", type=int, default=None, help="seed of the batch seeds (default: drawn at random)")
    parser.add_argument("--batch-seed", type=int, default=None, help="run only the batch of this seed")
    parser.add_argument("--replay", metavar="FILE")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--current", help=argparse.SUPPRESS)
    parser.add_argument("--found", help=argparse.SUPPRESS)
    args = parser.parse_args()
    sys.path.insert(0, str(HERE))
    if args.worker:
        return worker(args)
    if args.replay:
        return replay(args.replay)

    args.out = args.out.resolve()  # the children run in this folder
    args.out.mkdir(parents=True, exist_ok=True)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    print(f"fuzz: seed {seed}", flush=True)
    rng = random.Random(seed)
    start = time.monotonic()
    counts = {"calls": 0, "batches": 0, "crash": 0, "hang": 0, "mismatch": 0}
    while time.monotonic() - start < args.seconds:
        batch_seed = args.batch_seed if args.batch_seed is not None else rng.randrange(2**32)
        calls, finding, path = run_batch(args, args.out, batch_seed, seed)
        counts["calls"] += calls
        counts["batches"] += 1
        if finding:
            counts[finding] += 1
            print(replay_commands(seed, batch_seed, path), flush=True)
            break
        if args.batch_seed is not None:
            break
    elapsed = time.monotonic() - start
    print(
        f"fuzz: {counts['calls']} calls in {counts['batches']} batches, {elapsed:.0f} s: "
        f"{counts['crash']} crashes, {counts['hang']} hangs, {counts['mismatch']} mismatches",
        flush=True,
    )
    return 1 if counts["crash"] + counts["hang"] + counts["mismatch"] else 0


def replay_commands(seed, batch_seed, path):
    """What a reader types to see the finding again, under the same build:
    the sanitized build when this run had the sanitizer runtime preloaded."""
    target = "fuzz-sanitize" if "asan" in os.environ.get("LD_PRELOAD", "") else "fuzz"
    return (
        f"fuzz: found with seed {seed}, in the batch of seed {batch_seed}. Replay\n"
        f"  the batch:      make {target} FUZZ_ARGS='--batch-seed {batch_seed}'\n"
        f"  the whole run:  make {target} FUZZ_SEED={seed}\n"
        f"  the saved case: make {target} FUZZ_ARGS='--replay {path}'"
    )


if __name__ == "__main__":
    sys.exit(main())
