"""Timing helpers shared by the benchmark scripts: best of several repeats,
and a ratio against a peer measured in the same run."""

import timeit


def best_seconds(call, repeat=5, min_time=0.2):
    timer = timeit.Timer(call)
    number, _ = timer.autorange()
    number = max(1, int(number * min_time / 0.2))
    return min(timer.repeat(repeat=repeat, number=number)) / number


def report(label, ours, peer, peer_name):
    t_ours = best_seconds(ours)
    t_peer = best_seconds(peer)
    print(
        f"{label:<48} curvalo {t_ours * 1e6:12.1f} us   {peer_name} {t_peer * 1e6:12.1f} us"
        f"   ratio {t_peer / t_ours:6.2f}x",
        flush=True,
    )
    return t_ours, t_peer
