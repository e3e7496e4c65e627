// The ellipse record and the matrix of its quadratic form.
#pragma once

#include <cstdint>

#include "contract/published.h"
#include "errors/expected.h"
#include "errors/linalg_error.h"
#include "linalg/matrix2.h"

namespace curvalo::ellipsoids {

using linalg::Matrix2;

// An ellipse in the plane: its centre, its two semi-axes and the angle of
// the first.
struct Ellipsoid {
  double x = 0.0;  // centre
  double y = 0.0;
  double major_axis = 0.0;  // semi-axis along (cos angle, sin angle)
  double minor_axis = 0.0;  // semi-axis along (-sin angle, cos angle)
  double angle = 0.0;       // radians from the +x axis towards +y
};

// M = (R^T D) R with R = [[c, s], [-s, c]] and D = diag(1/a^2, 1/b^2): a point
// p is inside or on the ellipse exactly when (p - centre)^T M (p - centre) <= 1.
Matrix2 get_matrix_representation(const Ellipsoid& ellipse) noexcept;

// The shape matrix Sigma = M^-1 = R^T diag(a^2, b^2) R, by inverting M (LU
// factorisation with partial pivoting). When 1/a^2 or 1/b^2 is 0 (an
// infinite semi-axis, or one whose square overflows) M is singular at every
// angle, but rounding in the rotation leaves it barely invertible at most
// angles, with an inverse that is noise. Such an ellipse always fails, with
// the INFO of M's own LU factorisation where that finds a zero pivot, and
// otherwise with the exact factorisation's, 2
// (linalg::singular_matrix_failure()).
errors::Expected<Matrix2, errors::LinalgError> get_shape_matrix(const Ellipsoid& ellipse);

// The defaults are published to callers (contract/published.h); a call
// from Python without parameters (None) is given these.
struct EllipsoidIntersectionParameters {
  double tolerance = contract::kDefaultTolerance;  // relative tolerance of the search
  std::uint64_t max_iters = contract::kDefaultIntersectionIterations;  // stored, not read
};

}  // namespace curvalo::ellipsoids
