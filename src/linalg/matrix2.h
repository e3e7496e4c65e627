// The 2 x 2 matrix of the ellipse quadratic forms and their inverses, and
// the arithmetic the overlap test does on it. Every entry is computed as
// written, left to right, with no fused multiply-add.
#pragma once

#include <array>
#include <cstddef>

namespace curvalo::linalg {

// Row-major: m[row][col].
using Matrix2 = std::array<std::array<double, 2>, 2>;

// a b: entry (i, j) is a[i][0] b[0][j] + a[i][1] b[1][j].
inline Matrix2 multiply(const Matrix2& a, const Matrix2& b) noexcept {
  Matrix2 product{};
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      product[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
    }
  }
  return product;
}

// a + b, entry by entry.
inline Matrix2 add(const Matrix2& a, const Matrix2& b) noexcept {
  Matrix2 sum{};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j) sum[i][j] = a[i][j] + b[i][j];
  return sum;
}

// m / divisor, entry by entry (a division, not a multiplication by the
// reciprocal, which rounds differently).
inline Matrix2 divide(const Matrix2& m, double divisor) noexcept {
  Matrix2 quotient{};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j) quotient[i][j] = m[i][j] / divisor;
  return quotient;
}

}  // namespace curvalo::linalg
