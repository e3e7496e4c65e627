// The fits' own small linear algebra, on matrices of known factors: the
// symmetric Jacobi eigen-solver, the singular values and vectors from
// moments with the square root they give, and Cholesky's solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "fitting/small_matrix.h"

namespace curvalo::fitting {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// An orthogonal Q from three plane rotations of exact cosine and sine
// (3-4-5 and 5-12-13 triangles), so that Q diag(d) Q^T has known
// eigenvalues d.
Mat<3> known_orthogonal() {
  const Mat<3> g1 = {{{0.6, -0.8, 0}, {0.8, 0.6, 0}, {0, 0, 1}}};
  const Mat<3> g2 = {{{1, 0, 0}, {0, 5.0 / 13, -12.0 / 13}, {0, 12.0 / 13, 5.0 / 13}}};
  Mat<3> q{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) q[i][j] += g1[i][k] * g2[k][j];
  return q;
}

TEST(JacobiEigen, FindsKnownEigenpairsOfAnIndefiniteMatrix) {
  const Mat<3> q = known_orthogonal();
  const double d[3] = {-2.5, 1e-9, 7.0};
  Mat<3> a{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) a[i][j] += q[i][k] * d[k] * q[j][k];
  const SymmetricEigen<3> eig = jacobi_eigen<3>(a);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(eig.values[k], d[k], 20 * kEps * 7.0);
    // The eigenvector is q's column k, up to sign.
    double dot = 0.0;
    for (std::size_t i = 0; i < 3; ++i) dot += eig.vectors[i][k] * q[i][k];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-14);
  }
}

// A data matrix of known singular values s and right singular vectors (the
// columns of q): its moments D^T D = q diag(s^2) q^T.
TEST(SvdFromMoments, FindsKnownSingularValuesAndVectors) {
  const Mat<3> q = known_orthogonal();
  const double s[3] = {3.0, 0.5, 1e-3};
  Mat<3> moments{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) moments[i][j] += q[i][k] * s[k] * s[k] * q[j][k];
  const Svd<3> svd = svd_from_moments<3>(moments);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(svd.s[k], s[k], 1e-12);
    double dot = 0.0;
    for (std::size_t i = 0; i < 3; ++i) dot += svd.v[i][k] * q[i][k];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-12);
  }
  // root_of and solve_root are inverse to each other.
  const Mat<3> y = root_of<3>(svd);
  const Vec<3> x = {0.3, -1.0, 2.0};
  Vec<3> yx{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) yx[i] += y[i][j] * x[j];
  const Vec<3> back = solve_root<3>(svd, yx);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[i], x[i], 1e-11);
  // Rounding may leave the least eigenvalue of a singular M below 0: its
  // singular value is 0, not NaN.
  Mat<3> singular = moments;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      singular[i][j] -= q[i][2] * s[2] * s[2] * q[j][2] * 1.0000001;
  EXPECT_EQ(svd_from_moments<3>(singular).s[2], 0.0);
}

TEST(Cholesky, SolvesAndRefusesWhatIsNotPositiveDefinite) {
  const Mat<3> a = {{{4, 2, -2}, {2, 10, 4}, {-2, 4, 9}}};
  Mat<3> l;
  ASSERT_TRUE(cholesky<3>(a, l));
  const Vec<3> x = cholesky_solve<3>(l, {4, 16, 11});  // a (1, 1, 1)
  for (double v : x) EXPECT_NEAR(v, 1.0, 1e-15);
  EXPECT_FALSE(cholesky<3>(Mat<3>{{{1, 2, 0}, {2, 1, 0}, {0, 0, 1}}}, l));
  EXPECT_FALSE(cholesky<3>(Mat<3>{{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}, l));
}

}  // namespace
}  // namespace curvalo::fitting
