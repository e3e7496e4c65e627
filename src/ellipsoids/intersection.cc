// The overlap test of two ellipses.
//
// I. Gilitschenski and U. D. Hanebeck, "A robust computational test for
// overlap of two arbitrary-dimensional ellipsoids in fault-detection of
// Kalman filters", 15th International Conference on Information Fusion,
// Singapore, 2012, pp. 396-401. With shape matrices Sigma_A, Sigma_B and
// centre difference d, the ellipses are disjoint exactly when
// K(s) = 1 - d^T (Sigma_A / (1 - s) + Sigma_B / s)^-1 d is negative for some
// s in (0, 1); K is convex in s, so a golden-section search on [0, 1] finds
// its minimum.
#include "ellipsoids/intersection.h"

#include <cstddef>
#include <limits>
#include <string>

#include "contract/published.h"
#include "diagnostics/stderr_writer.h"
#include "errors/internal_failure.h"
#include "linalg/inverse.h"
#include "optim/golden_section.h"

namespace curvalo::ellipsoids {
namespace {

// The search always stops here: EllipsoidIntersectionParameters::max_iters is
// carried for callers but does not bound the search.
constexpr std::uint64_t kIterationCap = 100;

Matrix2 divided(const Matrix2& m, double divisor) {
  Matrix2 result{};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j) result[i][j] = m[i][j] / divisor;
  return result;
}

}  // namespace

EllipsoidIntersection::EllipsoidIntersection(const Ellipsoid& a, const Ellipsoid& b)
    : d_{b.x - a.x, b.y - a.y} {
  // B's matrix is only inverted, and only reported, when A's inverse exists.
  const auto sigma_a = get_shape_matrix(a);
  if (!sigma_a) {
    inversion_error_ = std::string(contract::kInversionFailedA) + sigma_a.error().describe() + "\n";
    return;
  }
  sigma_a_ = sigma_a.value();
  const auto sigma_b = get_shape_matrix(b);
  if (!sigma_b) {
    // No line feed: consecutive messages run together.
    inversion_error_ = std::string(contract::kInversionFailedB) + sigma_b.error().describe();
    return;
  }
  sigma_b_ = sigma_b.value();
}

double EllipsoidIntersection::cost(double s) const {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // The inverses are taken once per call, but a singular ellipse matrix
  // still reports itself once per evaluation, as it always has.
  if (!inversion_error_.empty()) {
    diagnostics::write_stderr(inversion_error_);
    return kInfinity;
  }
  const Matrix2 p_a = divided(sigma_a_, 1.0 - s);
  const Matrix2 p_b = divided(sigma_b_, s);

  Matrix2 sum{};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j) sum[i][j] = p_a[i][j] + p_b[i][j];
  // Two positive multiples of positive definite matrices, invertible in
  // exact arithmetic. Rounding can still make the sum singular when a very
  // long semi-axis at a non-zero angle leaves one ellipse matrix barely
  // invertible: that evaluation counts as +inf and the search goes on.
  const auto w = invert_sum_(sum);
  if (!w) return kInfinity;

  const Matrix2& wm = w.value();
  const double t0 = d_[0] * wm[0][0] + d_[1] * wm[1][0];
  const double t1 = d_[0] * wm[0][1] + d_[1] * wm[1][1];
  const double q = t0 * d_[0] + t1 * d_[1];
  return 1.0 - q;
}

errors::Expected<double, errors::LSQError> check_ellipsoid_intersection(
    const Ellipsoid& a, const Ellipsoid& b,
    const std::optional<EllipsoidIntersectionParameters>& parameters) {
  optim::GoldenSectionSettings settings;
  settings.lower = 0.0;
  settings.upper = 1.0;
  settings.start = 0.5;
  settings.tolerance = parameters.value_or(EllipsoidIntersectionParameters{}).tolerance;
  settings.max_iters = kIterationCap;
  settings.target_cost = -std::numeric_limits<double>::infinity();

  const EllipsoidIntersection model(a, b);
  auto result =
      optim::golden_section_search([&model](double s) { return model.cost(s); }, settings);
  if (!result) {
    // The tolerance is the only setting the caller chooses; the fixed bracket
    // and start always pass the search's checks.
    if (result.error().kind == errors::OptimError::Kind::kInvalidParameter) {
      return errors::unexpected(errors::LSQError{std::move(result).error()});
    }
    errors::fail_unexpected(result.error());
  }
  return result.value().best_cost;
}

}  // namespace curvalo::ellipsoids
