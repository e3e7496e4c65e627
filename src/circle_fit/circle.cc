#include "circle_fit/circle.h"

#include <algorithm>
#include <cmath>

#include "errors/internal_failure.h"

namespace curvalo::circle_fit {

namespace {
constexpr double kGradientStep = 1.0 / 67108864.0;   // 2^-26
constexpr double kInverseGradientStep = 67108864.0;  // 2^26
}  // namespace

double mean(std::span<const double> values) noexcept {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

Point centroid(std::span<const double> xs, std::span<const double> ys) noexcept {
  return {mean(xs), mean(ys)};
}

Circle::Circle(std::vector<double> xs, std::vector<double> ys)
    : xs_(std::move(xs)), ys_(std::move(ys)), distances_(std::min(xs_.size(), ys_.size())) {}

double Circle::mean_distance_to_center(std::span<const double> centre) const {
  const std::size_t m = distances_.size();
  if (m == 0) return 0.0;
  const double c0 = errors::checked_at(centre, 0);
  const double c1 = errors::checked_at(centre, 1);
  const double count = static_cast<double>(m);

  double distance_sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double dx = xs_[i] - c0;
    const double dy = ys_[i] - c1;
    distances_[i] = std::sqrt(dx * dx + dy * dy);
    distance_sum += distances_[i];
  }
  const double mean_distance = distance_sum / count;

  // The distances are not needed again: each slot now takes its squared
  // deviation from the mean distance.
  double deviation_sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double delta = distances_[i] - mean_distance;
    distances_[i] = delta * delta;
    deviation_sum += distances_[i];
  }
  const double mean_deviation = deviation_sum / count;

  double result = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double delta = distances_[i] - mean_deviation;
    result += delta * delta;
  }
  return result;
}

double Circle::cost(std::span<const double> p) const {
  const Point centre = {errors::checked_at(p, 0), errors::checked_at(p, 1)};
  return mean_distance_to_center(centre);
}

Point Circle::gradient(std::span<const double> p) const {
  Point x = {errors::checked_at(p, 0), errors::checked_at(p, 1)};
  const double f0 = cost(x);
  Point g{};
  for (std::size_t i = 0; i < 2; ++i) {
    const double saved = x[i];
    x[i] = x[i] + kGradientStep;
    const double fi = cost(x);
    x[i] = saved;
    g[i] = (fi - f0) * kInverseGradientStep;
  }
  return g;
}

}  // namespace curvalo::circle_fit
