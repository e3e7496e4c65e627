// The matrix of an ellipse's quadratic form, M = R^T D R, and its inverse,
// the shape matrix; an ellipse with an infinite semi-axis, whose M is
// singular, always fails to invert.
#include "ellipsoids/ellipsoid.h"

#include <cmath>

#include "linalg/inverse.h"

namespace curvalo::ellipsoids {
namespace {

// The diagonal of D, 1/a^2 and 1/b^2: the shape terms, computed once for
// each ellipse and shared by its matrix and the singularity test.
struct ShapeTerms {
  double d1;
  double d2;
};

ShapeTerms shape_terms(const Ellipsoid& ellipse) noexcept {
  return {1.0 / (ellipse.major_axis * ellipse.major_axis),
          1.0 / (ellipse.minor_axis * ellipse.minor_axis)};
}

Matrix2 matrix_of(ShapeTerms terms, double angle) noexcept {
  const double s = std::sin(angle);
  const double c = std::cos(angle);
  const Matrix2 rotation = {{{c, s}, {-s, c}}};
  const Matrix2 rotation_t = {{{c, -s}, {s, c}}};
  const Matrix2 d = {{{terms.d1, 0.0}, {0.0, terms.d2}}};
  return linalg::multiply(linalg::multiply(rotation_t, d), rotation);
}

// With d1 = 1/a^2 = 0, M = d2 v v^T for v = (-s, c); with d2 = 0, M = d1 v v^T
// for v = (c, s): singular in exact arithmetic. That holds for a real
// matrix only, so this is false when M's entries are not all finite (a
// non-finite angle, or the other diagonal entry infinite or NaN): LAPACK
// then decides, as for any matrix with non-finite entries.
bool singular_by_construction(ShapeTerms terms, double angle) noexcept {
  const auto [d1, d2] = terms;
  if (d1 != 0.0 && d2 != 0.0) return false;
  if (!std::isfinite(std::sin(angle)) || !std::isfinite(std::cos(angle))) return false;
  return d1 == 0.0 ? std::isfinite(d2) : std::isfinite(d1);
}

}  // namespace

Matrix2 get_matrix_representation(const Ellipsoid& ellipse) noexcept {
  return matrix_of(shape_terms(ellipse), ellipse.angle);
}

errors::Expected<Matrix2, errors::LinalgError> get_shape_matrix(const Ellipsoid& ellipse) {
  const ShapeTerms terms = shape_terms(ellipse);
  const Matrix2 m = matrix_of(terms, ellipse.angle);
  if (singular_by_construction(terms, ellipse.angle)) {
    return errors::unexpected(linalg::singular_matrix_failure(m));
  }
  return linalg::invert(m);
}

}  // namespace curvalo::ellipsoids
