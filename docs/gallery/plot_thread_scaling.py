"""
Thread scaling
==============

Calls of ``curvalo`` on several Python threads at once: the wall time of
the same total work (``taubin_svd`` and ``fit_lsq`` on 10^4 points, 32
calls) split over 1, 2 and 4 threads, against one thread. Threads gain
only where a call computes without holding the interpreter lock; the line
of each function shows what this build does on the machine that built the
site. The measured tables of the benchmarks are in :doc:`/results/index`.
"""

import math
import threading
import time

import matplotlib.pyplot as plt
import provenance

import curvalo

N = 10_000
CALLS = 32
xs = [3.0 + 2.0 * math.cos(2.0 * math.pi * k / N) for k in range(N)]
ys = [-1.0 + 2.0 * math.sin(2.0 * math.pi * k / N) for k in range(N)]
FITS = {"taubin_svd": curvalo.taubin_svd, "fit_lsq": curvalo.fit_lsq}
THREADS = [1, 2, 4]


def wall_time(fit, threads):
    """Seconds for CALLS calls spread evenly over `threads` threads; best of 3."""

    def work():
        for _ in range(CALLS // threads):
            fit(xs, ys)

    best = math.inf
    for _ in range(3):
        pool = [threading.Thread(target=work) for _ in range(threads)]
        started = time.perf_counter()
        for thread in pool:
            thread.start()
        for thread in pool:
            thread.join()
        best = min(best, time.perf_counter() - started)
    return best


speedups = {}
for name, fit in FITS.items():
    times = [wall_time(fit, t) for t in THREADS]
    speedups[name] = [times[0] / t for t in times]
    cells = ", ".join(f"{t} threads {s:.2f}x" for t, s in zip(THREADS, speedups[name]))
    print(f"{name}: one thread {times[0] * 1e3:.1f} ms; speed-up {cells}")

# %%
# The speed-up of each thread count over one thread (1 means no gain).

fig, ax = plt.subplots(figsize=(6.5, 4.2), layout="constrained")
for name, values in speedups.items():
    ax.plot(THREADS, values, marker="o", label=name)
ax.plot(THREADS, THREADS, linestyle=":", color="0.5", label="ideal")
ax.set_xticks(THREADS)
ax.set_xlabel("Python threads")
ax.set_ylabel("speed-up over one thread")
ax.legend(frameon=False)
ax.grid(alpha=0.3)
provenance.sign(fig)
