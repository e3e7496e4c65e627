#include "ellipsoids/ellipsoid.h"

#include <cmath>

namespace curvalo::ellipsoids {
namespace {

Matrix2 multiply(const Matrix2& a, const Matrix2& b) noexcept {
  Matrix2 product{};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      product[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
    }
  }
  return product;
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

}  // namespace curvalo::ellipsoids
