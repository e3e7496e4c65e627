"""The batch recipe of examples/batch_fit.py on a process pool and on a Dask
cluster of two worker processes: the same bits as a serial run, parameters
rebuilt in the workers, and a failing cloud reported with its text. The Dask
run is a child process group with a timeout, so a hang fails the test and
leaves no worker behind."""

import json
import math
import os
import pathlib
import signal
import struct
import subprocess
import sys

import pytest
from requires import requires

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"
# Generous: the machine may be shared and slow.
TIMEOUT = 600

# Common to both runs: 1,200 clouds, and a copy in which cloud 777 has a NaN
# point, so that every cost is NaN and the fit fails with "Found params".
SETUP = f"""
import math, sys
sys.path.insert(0, {str(EXAMPLES)!r})
import batch_fit

CLOUDS = batch_fit.random_clouds(1200, 30, seed=11)
BAD = 777
WITH_BAD = CLOUDS[:BAD] + [([1.0, math.nan, 3.0], [0.0, 1.0, 2.0])] + CLOUDS[BAD + 1 :]
NELDER_MEAD = {{"method": "nelder_mead", "n_vertices": 4, "max_iters": 300}}
CHUNK = 150 * 30  # points: 8 chunks
"""

DASK_CHILD = (
    SETUP
    + f"""
import json, struct
import dask
from distributed import Client, LocalCluster

def bits(centres):
    return [struct.pack("<dd", *c).hex() for c in centres]

def failure(run):
    try:
        run()
    except Exception as e:
        return [type(e).__name__, getattr(e, "index", None), getattr(e, "text", None), str(e)]
    return None

if __name__ == "__main__":
    timeout = {TIMEOUT // 2}
    config = {{"distributed.comm.timeouts.connect": f"{{timeout}}s", "distributed.comm.timeouts.tcp": f"{{timeout}}s"}}
    outcome = {{}}
    with dask.config.set(config), LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address="127.0.0.1:0", timeout=timeout
    ) as cluster, Client(cluster, timeout=timeout) as client:
        outcome["workers"] = len(client.scheduler_info()["workers"])
        for name, settings in (("default", None), ("nelder_mead", NELDER_MEAD)):
            serial = batch_fit.fit_serial(CLOUDS, settings=settings)
            run = batch_fit.fit_dask(client, CLOUDS, settings=settings, chunk_size=CHUNK, timeout=timeout)
            outcome[name] = [len(run), bits(run) == bits(serial)]
        outcome["failure"] = failure(lambda: batch_fit.fit_dask(client, WITH_BAD, chunk_size=CHUNK, timeout=timeout))
        # The cluster is still usable after a failure.
        after = batch_fit.fit_dask(client, CLOUDS[:10], timeout=timeout)
        outcome["after"] = bits(after) == bits(batch_fit.fit_serial(CLOUDS[:10]))
    print(json.dumps(outcome))
"""
)

FAILURE = ["FitError", 777, "Found params", "cloud 777: Found params"]


def run_group(code, timeout):
    """Runs `code` in a child interpreter in a process group of its own; on
    timeout the whole group (the Dask workers with it) is killed."""
    process = subprocess.Popen(
        [sys.executable, "-c", code],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        stdin=subprocess.DEVNULL,
        start_new_session=True,
    )
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        pytest.fail(f"the Dask run did not end within {timeout} s")
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)  # any worker left behind
        except ProcessLookupError:
            pass
    return process.returncode, out.decode(), err.decode()


# Past the default: the Dask run has a deadline of its own, which says more.
@requires("dask", "distributed")
@pytest.mark.timeout(TIMEOUT + 60)
def test_dask_cluster_gives_the_serial_bits_and_reports_a_failing_cloud():
    returncode, out, err = run_group(DASK_CHILD, TIMEOUT)
    assert returncode == 0, err
    outcome = json.loads(out.strip().splitlines()[-1])
    assert outcome == {
        "workers": 2,
        "default": [1200, True],
        "nelder_mead": [1200, True],
        "failure": FAILURE,
        "after": True,
    }


@pytest.fixture(scope="module")
def recipe():
    namespace = {}
    exec(SETUP, namespace)
    return namespace


def bits(centres):
    return [struct.pack("<dd", *c) for c in centres]


@pytest.mark.parametrize("pool", ["fit_processes", "fit_threads"])
def test_pool_gives_the_serial_bits(recipe, pool):
    batch_fit, clouds = recipe["batch_fit"], recipe["CLOUDS"]
    for fit, settings in (("taubin_svd", None), ("fit_lsq", recipe["NELDER_MEAD"])):
        serial = batch_fit.fit_serial(clouds, fit, settings)
        pooled = getattr(batch_fit, pool)(clouds, fit, settings, chunk_size=recipe["CHUNK"], max_workers=2)
        assert bits(pooled) == bits(serial)


@pytest.mark.parametrize("pool", ["fit_processes", "fit_threads"])
def test_pool_reports_a_failing_cloud(recipe, pool):
    batch_fit = recipe["batch_fit"]
    with pytest.raises(batch_fit.FitError) as caught:
        getattr(batch_fit, pool)(recipe["WITH_BAD"], chunk_size=recipe["CHUNK"], max_workers=2)
    error = caught.value
    assert [type(error).__name__, error.index, error.text, str(error)] == FAILURE


def test_argument_errors_name_the_cloud(recipe):
    with pytest.raises(recipe["batch_fit"].FitError) as caught:
        recipe["batch_fit"].fit_serial([([1.0], [2.0]), ([], [])], "taubin_svd")
    assert str(caught.value) == "cloud 1: ValueError: taubin_svd() needs at least one point"


def test_nan_cloud_fails_serially_too(recipe):
    with pytest.raises(recipe["batch_fit"].FitError) as caught:
        recipe["batch_fit"].fit_serial(recipe["WITH_BAD"][770:780])
    assert caught.value.index == 7 and math.isnan(recipe["WITH_BAD"][777][0][1])


@pytest.mark.parametrize(
    ("sizes", "chunk", "expected"),
    [
        # 200 clouds of 10^4 points: two a chunk, not one chunk of all.
        ([10_000] * 200, 25_000, [2] * 100),
        ([30] * 10, 90, [3, 3, 3, 1]),
        # A cloud larger than a chunk goes alone; small ones fill up again.
        ([5, 500, 5, 5, 5], 10, [1, 1, 2, 1]),
    ],
)
def test_chunks_hold_about_the_same_number_of_points(recipe, sizes, chunk, expected):
    clouds = [([0.0] * n, [0.0] * n) for n in sizes]
    parts = recipe["batch_fit"].chunks(clouds, chunk)
    assert [len(part) for _, part in parts] == expected
    assert [first for first, _ in parts] == [sum(expected[:k]) for k in range(len(expected))]
    assert [cloud for _, part in parts for cloud in part] == clouds


@pytest.mark.timeout(TIMEOUT + 60)
def test_comparison_script_prints_throughputs_and_agrees_with_itself():
    completed = subprocess.run(
        [sys.executable, str(EXAMPLES / "batch_fit.py"), "--clouds", "20", "--points", "1000", "--no-dask"],
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        stdin=subprocess.DEVNULL,
    )
    assert completed.returncode == 0, completed.stderr
    lines = completed.stdout.splitlines()
    assert lines[0] == "20 clouds of 1000 points, fit_lsq (lbfgs), chunks of 25000 points"
    assert [line.split()[0] for line in lines[1:4]] == ["serial", "ThreadPoolExecutor,", "ProcessPoolExecutor,"]
    assert all(line.endswith("fits/s") for line in lines[1:4])
    assert lines[4:] == ["all runs gave the same bits"]


def guide_dask_example():
    """The guide's Dask example, as a reader copies it."""
    guide = (EXAMPLES.parent / "docs" / "guide.md").read_text(encoding="utf-8")
    blocks = guide.split("```python\n")[1:]
    (code,) = [b.split("```\n")[0] for b in blocks if "LocalCluster(" in b]
    return code


# Past the default: the Dask run has a deadline of its own, which says more.
@requires("dask", "distributed")
@pytest.mark.timeout(TIMEOUT + 60)
def test_the_guides_dask_example_starts_no_server_on_the_default_port(tmp_path):
    """With port 8787 taken (by this test, or by whatever already holds it),
    the example neither warns that it is in use nor binds it."""
    code = guide_dask_example()
    holder = """
import socket
held = socket.socket()
try:
    held.bind(("0.0.0.0", 8787))
    held.listen()
except OSError:
    pass  # another process holds it already
"""
    opening = 'if __name__ == "__main__":\n'
    assert opening in code
    code = code.replace(opening, opening + "".join("    " + line + "\n" for line in holder.strip().splitlines()), 1)
    code = f"import sys\nsys.path.insert(0, {str(EXAMPLES)!r})\n" + code
    returncode, out, err = run_group(code, TIMEOUT)
    assert returncode == 0, err
    assert out == "2000 True\n"
    assert "8787" not in err and "already in use" not in err, err
