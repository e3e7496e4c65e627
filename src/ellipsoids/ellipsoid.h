// The ellipse record and the matrix of its quadratic form.
#pragma once

#include <cstdint>

#include "contract/published.h"
#include "linalg/matrix2.h"

namespace curvalo::ellipsoids {

using linalg::Matrix2;

// The design's name: an ellipse in the plane (and the overlap test's names
// below say ellipsoid for ellipse too).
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

// The defaults are published to callers (contract/published.h); the overlap
// test without parameters takes them from here.
struct EllipsoidIntersectionParameters {
  double tolerance = contract::kDefaultTolerance;  // relative tolerance of the search
  std::uint64_t max_iters = contract::kDefaultIntersectionIterations;  // stored, not read
};

}  // namespace curvalo::ellipsoids
