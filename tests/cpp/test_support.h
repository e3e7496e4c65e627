// Helpers the C++ tests share: table cases carry a `name`, which both names
// the generated test and stands for the case in failures; and points sampled
// on a known circle.
#pragma once

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace curvalo::test_support {

// Failures name the case instead of dumping its bytes. GoogleTest finds this
// by argument-dependent lookup, so a test file brings it into the namespace
// of its case types with `using test_support::PrintTo;`.
template <class Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P: the case's own name.
inline constexpr auto case_name = [](const auto& param_info) {
  return std::string(param_info.param.name);
};

// A point cloud as the fits take it: the two coordinate lists.
struct Cloud {
  std::vector<double> xs, ys;
};

// `count` points on the circle of `radius` about (cx, cy), at the angles
// t_k = from + span * k / steps for k = 0, ..., count - 1; with sigma > 0,
// Gaussian noise of that deviation on each coordinate (x, then y, point by
// point, from a generator seeded with `seed`).
inline Cloud on_circle(double cx, double cy, double radius, double from, double span, int count,
                       int steps, double sigma = 0.0, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma > 0.0 ? sigma : 1.0);
  Cloud cloud;
  for (int k = 0; k < count; ++k) {
    const double t = from + span * k / steps;
    cloud.xs.push_back(cx + radius * std::cos(t) + (sigma > 0.0 ? noise(rng) : 0.0));
    cloud.ys.push_back(cy + radius * std::sin(t) + (sigma > 0.0 ? noise(rng) : 0.0));
  }
  return cloud;
}

}  // namespace curvalo::test_support
