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

#include <limits>
#include <string>

#include "contract/published.h"
#include "diagnostics/stderr_writer.h"
#include "errors/internal_failure.h"
#include "linalg/inverse.h"
#include "linalg/matrix2.h"
#include "optim/golden_section.h"

namespace curvalo::ellipsoids {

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
  // The inverses are taken once per call; a singular ellipse matrix reports
  // itself once per evaluation, so a caller sees one message per trial of s.
  if (!inversion_error_.empty()) {
    diagnostics::write_stderr(inversion_error_);
    return kInfinity;
  }
  const Matrix2 sum = linalg::add(linalg::divide(sigma_a_, 1.0 - s), linalg::divide(sigma_b_, s));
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
    const Ellipsoid& a, const Ellipsoid& b, const EllipsoidIntersectionParameters& parameters) {
  // The search's own defaults are the overlap test's: the bracket [0, 1] of
  // s, the start 0.5, at most 100 iterations and no target cost.
  // EllipsoidIntersectionParameters::max_iters is carried for callers but
  // does not bound the search.
  optim::GoldenSectionSettings settings;
  settings.tolerance = parameters.tolerance;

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
