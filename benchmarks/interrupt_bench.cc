// Cost of the Ctrl-C check in the statistic: each evaluation counts its
// points against a work budget (cancellation::note_work), and the installed check
// runs once per budget. Timed as built (one count per evaluation, a check
// installed that never fires) against the same evaluation with a second
// count, which costs what the first does: the ratio is the check's share of
// an evaluation. Best of several repeats; sizes are the arguments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "cancellation/interrupt.h"
#include "circle_fit/circle.h"

namespace {

bool never(curvalo::cancellation::Reading) { return false; }

}  // namespace

int main(int argc, char** argv) {
  const curvalo::cancellation::InterruptScope scope(&never);
  for (int a = 1; a < argc; ++a) {
    const auto n = static_cast<std::size_t>(std::strtoull(argv[a], nullptr, 10));
    const auto [xs, ys] = curvalo::bench::noisy_arc(n);
    const curvalo::circle_fit::Circle circle(xs, ys);
    curvalo::circle_fit::Point centre = {2.01, -0.98};
    const int number = static_cast<int>(std::max<std::size_t>(1000, 4'000'000 / n));
    volatile double sink = 0.0;
    double as_built = 0.0, doubled = 0.0;
    // Interleaved, so that both see the same machine load.
    for (int round = 0; round < 3; ++round) {
      as_built +=
          curvalo::bench::best_seconds([&] { sink = sink + circle.cost(centre); }, number, 9);
      doubled += curvalo::bench::best_seconds(
          [&] {
            curvalo::cancellation::note_work(n + 1);
            sink = sink + circle.cost(centre);
          },
          number, 9);
    }
    std::printf(
        "  Ctrl-C check, n = %7zu: %8.1f ns per evaluation as built, %8.1f with the check twice: "
        "the check costs %5.1f%% of an evaluation\n",
        n, as_built / 3 * 1e9, doubled / 3 * 1e9, (doubled / as_built - 1.0) * 100.0);
  }
  return 0;
}
