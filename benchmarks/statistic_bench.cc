// The per-point kernels against their floor on this machine. The floor
// comes from two figures measured in the same run: the throughput of packed
// square roots, and the latency of one addition, which bounds every
// in-order sum. Sizes are the command-line arguments.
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

// One row of the table: a kernel at one size, and its best time.
struct Row {
  const char* kernel;
  std::size_t n;
  std::size_t centres;  // 0: the centroid
  double seconds = 1e300;
};

// The floor per point and evaluation: for the statistic, max(k roots, one
// addition) for the first pass and one addition for each of the other two,
// shared by k evaluations; for the centroid, one addition.
double floor_per_point(const Row& row, const Floor& f) {
  if (row.centres == 0) return f.addition;
  const double kd = static_cast<double>(row.centres);
  return (std::max(kd * f.root, f.addition) + 2.0 * f.addition) / kd;
}

}  // namespace

// A virtual machine's core can be shared with other work that slows the
// square-root unit or the cache for a while; a row and the floor measured
// at different moments then disagree. So every row and the floor are sampled
// in several rounds spread over the run, and the best of each counts.
int main(int argc, char** argv) {
  constexpr int kRounds = 5;
  constexpr const char* kNames[] = {
      "statistic, 1 centre (a cost)", "statistic, 2 centres (Nelder–Mead's pair)",
      "statistic, 3 centres (a gradient)", "statistic, 4 centres (a simplex)"};
  std::vector<std::size_t> sizes;
  for (int a = 1; a < argc; ++a) sizes.push_back(std::strtoull(argv[a], nullptr, 10));
  // Per size: the statistic about 1 to 4 centres, then the centroid.
  constexpr std::size_t kRowsPerSize = 5;
  std::vector<Row> rows;
  for (const std::size_t n : sizes) {
    for (std::size_t k = 1; k <= 4; ++k) rows.push_back({kNames[k - 1], n, k});
    rows.push_back({"centroid, two sums", n, 0});
  }
  Floor best_floor{1e300, 1e300};
  volatile double sink = 0.0;
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      const std::size_t n = sizes[s];
      Row* size_rows = &rows[s * kRowsPerSize];
      const auto [xs, ys] = curvalo::bench::noisy_arc(n);
      const curvalo::circle_fit::Circle circle(xs, ys);
      // Samples of about a millisecond or less.
      const int number = static_cast<int>(std::max<std::size_t>(1, 100'000 / n));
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
        Row& row = size_rows[k - 1];
        row.seconds = std::min(row.seconds, t / static_cast<double>(n * k));
      }
      const double t =
          best_seconds([&] { sink = sink + curvalo::circle_fit::centroid(xs, ys)[0]; }, number);
      Row& row = size_rows[4];
      row.seconds = std::min(row.seconds, t / static_cast<double>(n));
      const Floor f = measure_floor();
      best_floor.root = std::min(best_floor.root, f.root);
      best_floor.addition = std::min(best_floor.addition, f.addition);
    }
  }
  std::printf("| kernel | n | ns per point and evaluation | floor | time / floor |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    const double floor = floor_per_point(row, best_floor);
    std::printf("| %s | %zu | %.2f | %.2f | %.2f× |\n", row.kernel, row.n, row.seconds * 1e9,
                floor * 1e9, row.seconds / floor);
  }
  std::printf("\nfloor figures, best of %d rounds: %.3f ns per square root, %.3f ns per addition\n",
              kRounds, best_floor.root * 1e9, best_floor.addition * 1e9);
  return 0;
}
