// The overlap test of two ellipses: the cost model K(s) and the search
// that minimises it over s in [0, 1].
#pragma once

#include <string>

#include "ellipsoids/ellipsoid.h"
#include "errors/expected.h"
#include "errors/optim_error.h"
#include "linalg/inverse.h"

namespace curvalo::ellipsoids {

// K(s) = 1 - d^T (Sigma_A / (1 - s) + Sigma_B / s)^-1 d of the overlap test,
// Sigma the shape matrices (inverses of the quadratic-form matrices) and d
// the vector from A's centre to B's.
class EllipsoidIntersection {
 public:
  // Builds both ellipse matrices and inverts them: they do not depend on s.
  EllipsoidIntersection(const Ellipsoid& a, const Ellipsoid& b);

  // K(s). An ellipse matrix that cannot be inverted gives +inf after a
  // message on standard error ("Error inverting matrix A: ...\n", or the B
  // message without a line feed), at every evaluation; a sum matrix that
  // cannot be inverted gives +inf without a message.
  double cost(double s) const;

 private:
  double d_[2];        // B's centre minus A's
  Matrix2 sigma_a_{};  // shape matrices, the inverses of the ellipse matrices
  Matrix2 sigma_b_{};
  std::string inversion_error_;  // the message of a failed inversion; empty when both succeeded
  mutable linalg::SeriesInverter invert_sum_;  // one evaluation after another
};

// The lowest K(s) the golden-section search met; K < 0 means the ellipses
// are disjoint. A tolerance that is zero or negative is refused with
// LSQError before any evaluation.
errors::Expected<double, errors::LSQError> check_ellipsoid_intersection(
    const Ellipsoid& a, const Ellipsoid& b, const EllipsoidIntersectionParameters& parameters);

}  // namespace curvalo::ellipsoids
