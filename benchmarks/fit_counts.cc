// How many evaluations of the spread statistic a least-squares fit makes:
// the fit of fit_lsq, with its default settings, run on an objective that
// counts. benchmarks/run.py prints the counts beside the times, and checks
// that the centre found here has the bits curvalo.fit_lsq returns.
//
//   curvalo_fit_counts FILE lbfgs|nelder_mead
//
// FILE holds n (a little-endian uint64), then n doubles of x, n of y.
// Prints the centre's two doubles in hexadecimal bits, then the count.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "circle_fit/circle.h"
#include "circle_fit/fit_circle_params.h"
#include "circle_fit/fits.h"
#include "optim/lbfgs.h"
#include "optim/nelder_mead.h"
#include "optim/run.h"

namespace {

using curvalo::circle_fit::Circle;
using curvalo::circle_fit::Point;

// The objective fit_lsq hands its optimisers, counting the statistic's
// evaluations (a gradient is three: the cost and two forward steps).
struct CountingObjective {
  const Circle* circle;
  std::uint64_t* count;
  double operator()(const Point& p) const { return cost(p); }
  void costs(std::span<const Point> points, std::span<double> out) const {
    *count += points.size();
    circle->costs(points, out);
  }
  double cost(const Point& p) const {
    *count += 1;
    return circle->cost(p);
  }
  Point gradient(const Point& p) const { return cost_and_gradient(p).gradient; }
  curvalo::circle_fit::CostAndGradient cost_and_gradient(const Point& p) const {
    *count += 3;
    return circle->cost_and_gradient(p);
  }
};

template <class Outcome>
int report(const Outcome& outcome, std::uint64_t count) {
  if (!outcome || !outcome.value().best) return 1;
  const Point& c = outcome.value().best->point;
  std::printf("%016llx %016llx %llu\n",
              static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(c[0])),
              static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(c[1])),
              static_cast<unsigned long long>(count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 2;
  std::uint64_t n = 0;
  if (std::fread(&n, sizeof n, 1, file) != 1) return 2;
  std::vector<double> xs(n), ys(n);
  if (std::fread(xs.data(), sizeof(double), n, file) != n) return 2;
  if (std::fread(ys.data(), sizeof(double), n, file) != n) return 2;
  std::fclose(file);

  const curvalo::circle_fit::FitCircleParams params;
  const Circle circle(xs, ys);
  std::uint64_t count = 0;
  const CountingObjective objective{&circle, &count};
  if (std::strcmp(argv[2], "nelder_mead") == 0) {
    curvalo::optim::NelderMead<2, CountingObjective> method(
        objective, curvalo::circle_fit::initial_simplex(circle, params.n_vertices));
    const auto outcome = curvalo::optim::run(method, params.max_iters);
    return report(outcome, count);
  }
  curvalo::optim::LbfgsSettings settings;
  settings.line_search.ftol = params.precision;
  auto method =
      curvalo::optim::Lbfgs<2, CountingObjective>::create(objective, circle.centroid(), settings);
  if (!method) return 1;
  const auto outcome = curvalo::optim::run(method.value(), params.max_iters);
  return report(outcome, count);
}
