// The per-point kernels against their floor on this machine, for every
// variant of the kernels the processor runs. The floor comes from figures
// measured in the same run: the throughput of packed square roots at each
// variant's width, and the latency of one addition, which bounds every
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
#include "circle_fit/circle_kernels.h"
#include "circle_fit/spread_statistic.h"

namespace {

using curvalo::circle_fit::CircleKernels;
using curvalo::circle_fit::Point;

template <class Call>
double best_seconds(Call&& call, int number, int repeats) {
  return curvalo::bench::best_seconds<curvalo::bench::ThreadCpuClock>(call, number, repeats);
}

// Samples of the floor figures: enough to catch the best, few enough to
// measure them beside every row.
constexpr int kFloorRepeats = 15;

// Seconds per square root at `kernels`' width, roots stored, within the
// first-level cache.
double root_seconds(const CircleKernels& kernels) {
  constexpr std::size_t kCount = 4096;
  std::vector<double> in(kCount), out(kCount);
  for (std::size_t i = 0; i < kCount; ++i) in[i] = 1.0 + static_cast<double>(i) * 1e-6;
  volatile double sink = 0.0;
  return best_seconds(
             [&] {
               kernels.square_roots(in.data(), out.data(), kCount);
               sink = sink + out[kCount / 2];
             },
             100, kFloorRepeats) /
         kCount;
}

// Seconds of latency of one dependent addition.
double addition_seconds() {
  constexpr std::size_t kCount = 4096;
  std::vector<double> in(kCount);
  for (std::size_t i = 0; i < kCount; ++i) in[i] = 1.0 + static_cast<double>(i) * 1e-6;
  volatile double sink = 0.0;
  return best_seconds(
             [&] {
               double sum = 0.0;
               for (std::size_t i = 0; i < kCount; ++i) sum += in[i];
               sink = sink + sum;
             },
             100, kFloorRepeats) /
         kCount;
}

// One row of the table: a kernel of one variant at one size, and its best
// time per point and evaluation.
struct Row {
  std::size_t variant;  // index into the variants that run here
  std::size_t n;
  std::size_t centres;  // 0: the centroid
  // The round with the lowest time / floor: its time per point and
  // evaluation, and the floor measured beside it.
  double seconds = 1e300;
  double floor = 1.0;
};

// The floor per point and evaluation: for the statistic, max(k roots, one
// addition) for the first pass and one addition for each of the other two,
// shared by k evaluations; for the centroid, one addition.
double floor_per_point(std::size_t centres, double root, double addition) {
  if (centres == 0) return addition;
  const double kd = static_cast<double>(centres);
  return (std::max(kd * root, addition) + 2.0 * addition) / kd;
}

constexpr const char* kNames[] = {"centroid, two sums", "statistic, 1 centre (a cost)",
                                  "statistic, 2 centres (Nelder–Mead's pair)",
                                  "statistic, 3 centres (a gradient)",
                                  "statistic, 4 centres (a simplex)"};

}  // namespace

// A virtual machine's core can be shared with other work that slows the
// square-root unit or the cache for a while, and its clock moves with the
// load of the other cores: a row and a floor measured at different moments
// disagree. So the floor is measured beside every row, in several rounds
// spread over the run, and the round with the lowest time / floor counts.
int main(int argc, char** argv) {
  constexpr int kRounds = 3;
  std::vector<const CircleKernels*> variants;
  for (const CircleKernels* k : curvalo::circle_fit::built_circle_kernels()) {
    if (curvalo::circle_fit::runs_here(*k)) variants.push_back(k);
  }
  std::vector<std::size_t> sizes;
  for (int a = 1; a < argc; ++a) sizes.push_back(std::strtoull(argv[a], nullptr, 10));
  std::vector<Row> rows;
  for (const std::size_t n : sizes) {
    for (std::size_t v = 0; v < variants.size(); ++v) {
      for (std::size_t k = 1; k <= 4; ++k) rows.push_back({v, n, k});
    }
    rows.push_back({0, n, 0});
  }
  std::vector<double> roots(variants.size(), 1e300);
  double addition = 1e300;
  volatile double sink = 0.0;
  for (int round = 0; round < kRounds; ++round) {
    for (const std::size_t n : sizes) {
      const auto [xs, ys] = curvalo::bench::noisy_arc(n);
      std::vector<double> work(curvalo::circle_fit::statistic_work_size(n, 4));
      // Samples of about a millisecond or more; fewer of them for large n.
      const int number = static_cast<int>(std::max<std::size_t>(1, 100'000 / n));
      const int repeats = n >= 1'000'000 ? 3 : (n >= 100'000 ? 15 : 41);
      for (Row& row : rows) {
        if (row.n != n) continue;
        const double add_here = addition_seconds();
        const double root_here = root_seconds(*variants[row.variant]);
        addition = std::min(addition, add_here);
        roots[row.variant] = std::min(roots[row.variant], root_here);
        double t = 0.0;
        if (row.centres == 0) {
          t = best_seconds([&] { sink = sink + curvalo::circle_fit::centroid(xs, ys)[0]; }, number,
                           repeats);
        } else {
          const std::size_t k = row.centres;
          std::array<Point, 4> centres;
          for (std::size_t j = 0; j < k; ++j)
            centres[j] = {2.01 + 0x1p-26 * static_cast<double>(j), -0.98};
          std::array<double, 4> costs{};
          const CircleKernels& kernels = *variants[row.variant];
          t = best_seconds(
              [&] {
                curvalo::circle_fit::spread_statistics(kernels, xs, ys, std::span(centres).first(k),
                                                       std::span(costs).first(k), work);
                sink = sink + costs[0];
              },
              number, repeats);
          t /= static_cast<double>(k);
        }
        const double seconds = t / static_cast<double>(n);
        const double floor = floor_per_point(row.centres, root_here, add_here);
        if (seconds / floor < row.seconds / row.floor) {
          row.seconds = seconds;
          row.floor = floor;
        }
      }
    }
  }
  std::printf("| kernel | variant | n | ns per point and evaluation | floor | time / floor |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    const bool centroid = row.centres == 0;
    std::printf("| %s | %s | %zu | %.3f | %.3f | %.2f× |\n", kNames[row.centres],
                centroid ? "baseline" : variants[row.variant]->name, row.n, row.seconds * 1e9,
                row.floor * 1e9, row.seconds / row.floor);
  }
  std::printf(
      "\neach row against the floor measured beside it; the floor figures, best of the run: "
      "%.3f ns per dependent addition;",
      addition * 1e9);
  for (std::size_t v = 0; v < variants.size(); ++v) {
    std::printf(" %s (%zu doubles per root instruction) %.3f ns per root;", variants[v]->name,
                variants[v]->width, roots[v] * 1e9);
  }
  std::printf("\nchosen here: %s\n", curvalo::circle_fit::circle_kernels().name);
  return 0;
}
