"""The README's workaround for address-space limits: one overlap test, or one
Taubin fit on 1000 points, made before the limit is lowered, reserves
OpenBLAS's work buffers for both LAPACK functions, so that later calls run
with little room left. Each case is a child process, since a failure ends
the whole process."""

import os

import pytest

# AddressSanitizer reserves terabytes of address space for its shadow memory.
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="under AddressSanitizer")

CHILD = """
import math
import resource

import curvalo
from curvalo import Ellipsoid

def overlap():
    return curvalo.check_ellipsoid_intersection(Ellipsoid(0, 0, 2, 1, 0), Ellipsoid(3, 0, 2, 1, 0))

def taubin(n):
    return curvalo.taubin_svd([math.cos(k) for k in range(n)], [math.sin(k) for k in range(n)])

{warm_up}
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + 16 * 2**20, resource.RLIM_INFINITY))
print(overlap(), taubin(1000), len(taubin(10**5)))
"""


@pytest.mark.parametrize("warm_up", ["overlap()", "taubin(1000)"])
def test_a_warm_up_leaves_room_for_both_lapack_functions(child, warm_up):
    result = child(CHILD.format(warm_up=warm_up), timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[0] == "0.4375"
    assert result.stderr == ""
