#include "ellipsoids/ellipsoid.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "linalg/inverse.h"

namespace curvalo::ellipsoids {
namespace {

Matrix2 multiply(const Matrix2& a, const Matrix2& b) noexcept {
  Matrix2 product{};
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      product[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
    }
  }
  return product;
}

// With d1 = 1/a^2 = 0, M = d2 v v^T for v = (-s, c); with d2 = 0, M = d1 v v^T
// for v = (c, s). Its first column, d v_0 v, is the first pivot column: if it
// is zero the first pivot is, and otherwise the rank-one remainder leaves a
// zero second pivot. M is symmetric in exact arithmetic, so LAPACK's view of
// the row-major copy as its transpose changes nothing. Returns 0 when M is not
// a real matrix (a non-finite angle, or the other diagonal entry infinite or
// NaN): LAPACK then decides, as for any matrix with non-finite entries.
std::int32_t first_zero_pivot(double d1, double d2, double s, double c) noexcept {
  if (!std::isfinite(s) || !std::isfinite(c)) return 0;
  if (d1 == 0.0) {
    if (!std::isfinite(d2)) return 0;
    return d2 == 0.0 || s == 0.0 ? 1 : 2;
  }
  if (!std::isfinite(d1)) return 0;
  return c == 0.0 ? 1 : 2;
}

}  // namespace

Matrix2 get_matrix_representation(const Ellipsoid& ellipse) noexcept {
  const double s = std::sin(ellipse.angle);
  const double c = std::cos(ellipse.angle);
  const Matrix2 rotation = {{{c, s}, {-s, c}}};
  const Matrix2 rotation_t = {{{c, -s}, {s, c}}};
  const Matrix2 d = {{{1.0 / (ellipse.major_axis * ellipse.major_axis), 0.0},
                      {0.0, 1.0 / (ellipse.minor_axis * ellipse.minor_axis)}}};
  return multiply(multiply(rotation_t, d), rotation);
}

errors::Expected<Matrix2, errors::LinalgError> get_shape_matrix(const Ellipsoid& ellipse) {
  const double d1 = 1.0 / (ellipse.major_axis * ellipse.major_axis);
  const double d2 = 1.0 / (ellipse.minor_axis * ellipse.minor_axis);
  if (d1 == 0.0 || d2 == 0.0) {
    const auto info = first_zero_pivot(d1, d2, std::sin(ellipse.angle), std::cos(ellipse.angle));
    if (info != 0) {
      return errors::unexpected(errors::LinalgError{
          errors::LapackError{errors::LapackError::Kind::kComputationalFailure, info}});
    }
  }
  return linalg::invert(get_matrix_representation(ellipse));
}

}  // namespace curvalo::ellipsoids
