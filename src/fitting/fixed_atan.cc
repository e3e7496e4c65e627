// atan2 by two argument halvings, atan t = 2 atan(t / (1 + sqrt(1 + t^2))),
// which bring t in [0, 1] below tan(pi / 16) < 0.2, then the Taylor series
// to the term of degree 25 (the rest is below 1e-18 of the sum).
#include "fitting/fixed_atan.h"

#include <cmath>
#include <numbers>

namespace curvalo::fitting {
namespace {

// atan t for t in [0, 1].
double atan_unit(double t) {
  double u = t / (1.0 + std::sqrt(1.0 + t * t));
  u = u / (1.0 + std::sqrt(1.0 + u * u));
  const double u2 = u * u;
  double sum = 0.0;
  for (int k = 12; k >= 0; --k) {
    const double term = 1.0 / static_cast<double>(2 * k + 1);
    sum = sum * u2 + (k % 2 == 0 ? term : -term);
  }
  return 4.0 * (u * sum);
}

}  // namespace

double fixed_atan2(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == 0.0 && ay == 0.0) return 0.0;
  double angle = ay <= ax ? atan_unit(ay / ax) : std::numbers::pi / 2.0 - atan_unit(ax / ay);
  if (x < 0.0) angle = std::numbers::pi - angle;
  return y < 0.0 ? -angle : angle;
}

}  // namespace curvalo::fitting
