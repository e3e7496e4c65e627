// What the C++ benchmarks share: best-of-repeats timing and the noisy arc
// they evaluate the statistic on.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

namespace curvalo::bench {

// The CPU time of the calling thread, as a clock: on a machine shared with
// other work it leaves out the time the thread waited for a core.
struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadCpuClock>;
  static time_point now() noexcept {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec));
  }
};

// Seconds per call, the best of `repeats` runs of `number` calls.
template <class Clock = std::chrono::steady_clock, class Call>
double best_seconds(Call&& call, int number, int repeats) {
  double best = 1e300;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    const auto start = Clock::now();
    for (int i = 0; i < number; ++i) call();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    best = std::min(best, elapsed.count() / number);
  }
  return best;
}

// n points on most of a circle of radius 10 about (2, -1), radial noise 0.1.
inline std::pair<std::vector<double>, std::vector<double>> noisy_arc(std::size_t n) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> angle(0.0, 4.7), noise(-0.1, 0.1);
  std::vector<double> xs(n), ys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = angle(rng);
    xs[i] = 2.0 + (10.0 + noise(rng)) * std::cos(t);
    ys[i] = -1.0 + (10.0 + noise(rng)) * std::sin(t);
  }
  return {std::move(xs), std::move(ys)};
}

}  // namespace curvalo::bench
