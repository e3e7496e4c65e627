// The circle model: the centroid, the spread statistic about a centre and
// its forward-difference gradient.
#include "circle_fit/circle.h"

#include <algorithm>
#include <cmath>

#include "cancellation/interrupt.h"
#include "cancellation/pieces.h"
#include "circle_fit/lanes.h"
#include "circle_fit/spread_statistic.h"
#include "errors/internal_failure.h"

namespace curvalo::circle_fit {

namespace {
constexpr double kGradientStep = 1.0 / 67108864.0;   // 2^-26
constexpr double kInverseGradientStep = 67108864.0;  // 2^26

// The centre and its two forward steps, the three points of a gradient.
std::array<Point, 3> gradient_points(std::span<const double> p) {
  const Point x = {errors::checked_at(p, 0), errors::checked_at(p, 1)};
  return {x, Point{x[0] + kGradientStep, x[1]}, Point{x[0], x[1] + kGradientStep}};
}

Point difference_quotients(const double (&f)[3]) noexcept {
  return {(f[1] - f[0]) * kInverseGradientStep, (f[2] - f[0]) * kInverseGradientStep};
}

// Whether either list lies in the caller's memory: a pass over them then
// reads it, and a Circle copies them.
bool in_caller_memory(Coordinates xs, Coordinates ys) noexcept {
  return xs.caller_memory() || ys.caller_memory();
}

// A running pair of sums.
struct PairSums {
  double x;
  double y;
};

// The sums over [start, end) of both lists, added in index order, and the
// copies of those entries when kCopy. The two sums are the two lanes of one
// accumulator, each lane its own in-order chain, written out so that it
// stays in a register: GCC's own pairing of two scalar sums kept the pair in
// memory, at every step of the chains. Out of line, with the sums in and
// out by value, for the same reason.
template <bool kCopy>
[[gnu::noinline]] PairSums add_both(Coordinates xs, Coordinates ys, std::size_t start,
                                    std::size_t end, PairSums sums, double* copy_xs,
                                    double* copy_ys) noexcept {
  Lanes sum = Lanes::pair(sums.x, sums.y);
  for (std::size_t i = start; i < end; ++i) {
    const double x = xs[i];
    const double y = ys[i];
    sum = sum + Lanes::pair(x, y);
    if constexpr (kCopy) {
      copy_xs[i] = x;
      copy_ys[i] = y;
    }
  }
  return {sum.first(), sum.second()};
}

template <bool kCopy>
[[gnu::noinline]] double add_one(Coordinates values, std::size_t start, std::size_t end, double sum,
                                 double* copy) noexcept {
  for (std::size_t i = start; i < end; ++i) {
    const double v = values[i];
    sum += v;
    if constexpr (kCopy) copy[i] = v;
  }
  return sum;
}

// Both sums in one loop while both lists last: two independent in-order
// chains keep the adder busy, and each sum keeps its own order. The work is
// counted piece by piece, so that a centroid of billions of points answers
// signals too. kCopy adds the stores of the copies to the same loads.
template <bool kCopy>
Point centroid_pass(Coordinates xs, Coordinates ys, double* copy_xs, double* copy_ys) {
  const std::size_t both = std::min(xs.size(), ys.size());
  cancellation::CallerMemoryPass pass(std::max(xs.size(), ys.size()), in_caller_memory(xs, ys));
  PairSums sums{0.0, 0.0};
  cancellation::in_pieces(
      0, both, 1,
      [&](std::size_t start, std::size_t end) {
        sums = add_both<kCopy>(xs, ys, start, end, sums, copy_xs, copy_ys);
      },
      pass);
  auto add_rest = [&](Coordinates values, std::size_t from, double sum, double* copy) {
    cancellation::in_pieces(
        from, values.size(), 1,
        [&](std::size_t start, std::size_t end) {
          sum = add_one<kCopy>(values, start, end, sum, copy);
        },
        pass);
    return sum;
  };
  const double sum_x = add_rest(xs, both, sums.x, copy_xs);
  const double sum_y = add_rest(ys, both, sums.y, copy_ys);
  return {sum_x / static_cast<double>(xs.size()), sum_y / static_cast<double>(ys.size())};
}

}  // namespace

Point centroid(Coordinates xs, Coordinates ys) {
  return centroid_pass<false>(xs, ys, nullptr, nullptr);
}

Point copy_with_centroid(Coordinates xs, Coordinates ys, double* copy_xs, double* copy_ys) {
  return centroid_pass<true>(xs, ys, copy_xs, copy_ys);
}

Circle::Circle(Coordinates xs, Coordinates ys)
    : storage_(in_caller_memory(xs, ys)
                   ? std::make_unique_for_overwrite<double[]>(xs.size() + ys.size())
                   : nullptr),
      xs_(storage_ ? Coordinates(storage_.get(), xs.size(), 1) : xs),
      ys_(storage_ ? Coordinates(storage_.get() + xs.size(), ys.size(), 1) : ys),
      centroid_(storage_ ? copy_with_centroid(xs, ys, storage_.get(), storage_.get() + xs.size())
                         : circle_fit::centroid(xs, ys)),
      work_size_(statistic_work_size(std::min(xs.size(), ys.size()), kFusedCentres)),
      work_(std::make_unique_for_overwrite<double[]>(work_size_)) {}

double Circle::mean_distance_to_center(std::span<const double> centre) const {
  if (std::min(xs_.size(), ys_.size()) == 0) return 0.0;
  const Point c = {errors::checked_at(centre, 0), errors::checked_at(centre, 1)};
  double result = 0.0;
  spread_statistics(xs_, ys_, std::span(&c, 1), std::span(&result, 1),
                    std::span(work_.get(), work_size_));
  return result;
}

double Circle::cost(std::span<const double> p) const {
  const Point centre = {errors::checked_at(p, 0), errors::checked_at(p, 1)};
  return mean_distance_to_center(centre);
}

Point Circle::gradient(std::span<const double> p) const { return cost_and_gradient(p).gradient; }

CostAndGradient Circle::cost_and_gradient(std::span<const double> p) const {
  const std::array<Point, 3> points = gradient_points(p);
  double f[3];
  costs(points, f);
  return {f[0], difference_quotients(f)};
}

void Circle::costs(std::span<const Point> points, std::span<double> costs) const {
  if (costs.size() < points.size()) errors::fail_index(costs.size(), points.size());
  for (std::size_t first = 0; first < points.size(); first += kFusedCentres) {
    const std::size_t count = std::min(kFusedCentres, points.size() - first);
    spread_statistics(xs_, ys_, points.subspan(first, count), costs.subspan(first, count),
                      std::span(work_.get(), work_size_));
  }
}

}  // namespace curvalo::circle_fit
