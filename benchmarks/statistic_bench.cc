// The per-point kernels against their floor on this machine. The floor
// comes from two figures measured in the same run, beside each row: the
// throughput of packed square roots, and the latency of one addition,
// which bounds every in-order sum. Sizes are the command-line arguments.
//
// The spread statistic about k centres makes three passes over the points,
// each with k sums in index order; only the first takes square roots, k per
// point. Its floor per point is max(k roots, one addition) for the first
// pass and one addition for each of the other two, shared by k evaluations.
// The centroid's two sums run side by side: one addition per point.
//
// Every figure is the thread's CPU time, best of many short samples, so
// that time spent waiting for a core on a shared machine is left out.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "circle_fit/circle.h"
#include "circle_fit/lanes.h"

namespace {

using curvalo::circle_fit::Lanes;
using curvalo::circle_fit::Point;

struct Floor {
  double root;      // seconds per square root, two per packed instruction
  double addition;  // seconds of latency of one dependent addition
};

constexpr int kRepeats = 61;

template <class Call>
double best_seconds(Call&& call, int number) {
  return curvalo::bench::best_seconds<curvalo::bench::ThreadCpuClock>(call, number, kRepeats);
}

Floor measure_floor() {
  constexpr std::size_t kCount = 4096;  // within the first-level cache
  std::vector<double> in(kCount), out(kCount);
  for (std::size_t i = 0; i < kCount; ++i) in[i] = 1.0 + static_cast<double>(i) * 1e-6;
  volatile double sink = 0.0;
  const double roots = best_seconds(
      [&] {
        for (std::size_t i = 0; i < kCount; i += 2) sqrt(Lanes::load(&in[i])).store(&out[i]);
        sink = sink + out[kCount / 2];
      },
      100);
  const double sums = best_seconds(
      [&] {
        double sum = 0.0;
        for (std::size_t i = 0; i < kCount; ++i) sum += in[i];
        sink = sink + sum;
      },
      100);
  return {roots / kCount, sums / kCount};
}

void row(const char* kernel, std::size_t n, double seconds_per_point, double floor_per_point) {
  std::printf("| %s | %zu | %.2f | %.2f | %.2f× |\n", kernel, n, seconds_per_point * 1e9,
              floor_per_point * 1e9, seconds_per_point / floor_per_point);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("| kernel | n | ns per point and evaluation | floor | time / floor |\n");
  std::printf("|---|---|---|---|---|\n");
  std::vector<Floor> floors;
  for (int a = 1; a < argc; ++a) {
    const auto n = static_cast<std::size_t>(std::strtoull(argv[a], nullptr, 10));
    const auto [xs, ys] = curvalo::bench::noisy_arc(n);
    const curvalo::circle_fit::Circle circle(xs, ys);
    // Samples of about a millisecond or less.
    const int number = static_cast<int>(std::max<std::size_t>(1, 100'000 / n));
    volatile double sink = 0.0;
    static constexpr const char* kNames[] = {
        "statistic, 1 centre (a cost)", "statistic, 2 centres (Nelder–Mead's pair)",
        "statistic, 3 centres (a gradient)", "statistic, 4 centres (a simplex)"};
    for (std::size_t k = 1; k <= 4; ++k) {
      std::array<Point, 4> centres;
      for (std::size_t j = 0; j < k; ++j)
        centres[j] = {2.01 + 0x1p-26 * static_cast<double>(j), -0.98};
      std::array<double, 4> costs{};
      const double t = best_seconds(
          [&] {
            circle.costs(std::span(centres).first(k), std::span(costs).first(k));
            sink = sink + costs[0];
          },
          number);
      const Floor f = measure_floor();
      floors.push_back(f);
      const double kd = static_cast<double>(k);
      row(kNames[k - 1], n, t / (static_cast<double>(n) * kd),
          (std::max(kd * f.root, f.addition) + 2.0 * f.addition) / kd);
    }
    const double t =
        best_seconds([&] { sink = sink + curvalo::circle_fit::centroid(xs, ys)[0]; }, number);
    const Floor f = measure_floor();
    floors.push_back(f);
    row("centroid, two sums", n, t / static_cast<double>(n), f.addition);
  }
  const auto best = [&](double Floor::*field) {
    double value = 1e300;
    for (const Floor& f : floors) value = std::min(value, f.*field);
    return value * 1e9;
  };
  std::printf("\nfloor figures, best of this run: %.3f ns per square root, %.3f ns per addition\n",
              best(&Floor::root), best(&Floor::addition));
  return 0;
}
