// The small dense linear algebra of the fits (3 x 3 and 4 x 4), written
// here rather than taken from LAPACK so that every machine computes the same
// bits: the eigen-decomposition of a symmetric matrix by cyclic Jacobi
// rotations, the singular values and vectors of a data matrix from its
// moments, the square root they give and its solve, and Cholesky's solve.
// Only +, -, *, / and sqrt, each loop in a fixed order.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace curvalo::fitting {

template <std::size_t N>
using Vec = std::array<double, N>;

// Row-major: m[i][j] is row i, column j.
template <std::size_t N>
using Mat = std::array<std::array<double, N>, N>;

// A symmetric A = V diag(values) V^T: the eigenvalues in increasing order,
// the eigenvectors as the columns of `vectors`.
template <std::size_t N>
struct SymmetricEigen {
  Vec<N> values{};
  Mat<N> vectors{};
};

// Cyclic Jacobi rotations until the off-diagonal part is negligible next to
// the diagonal (reads the upper triangle only after symmetrising).
template <std::size_t N>
SymmetricEigen<N> jacobi_eigen(Mat<N> a) {
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  Mat<N> v{};
  for (std::size_t i = 0; i < N; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 80; ++sweep) {
    bool rotated = false;
    for (std::size_t p = 0; p + 1 < N; ++p) {
      for (std::size_t q = p + 1; q < N; ++q) {
        const double apq = a[p][q];
        if (apq == 0.0) continue;
        const double app = a[p][p], aqq = a[q][q];
        if (std::fabs(apq) <= kEps * kEps * (std::fabs(app) + std::fabs(aqq)) ||
            std::fabs(apq) <= kEps * std::sqrt(std::fabs(app)) * std::sqrt(std::fabs(aqq))) {
          a[p][q] = a[q][p] = 0.0;
          continue;
        }
        rotated = true;
        const double theta = (aqq - app) / (2.0 * apq);
        const double t =
            (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = c * t;
        // A <- J^T A J with J the rotation in the (p, q) plane.
        for (std::size_t k = 0; k < N; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < N; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        a[p][q] = a[q][p] = 0.0;
        for (std::size_t k = 0; k < N; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
    if (!rotated) break;
  }
  SymmetricEigen<N> out;
  std::array<std::size_t, N> order{};
  for (std::size_t k = 0; k < N; ++k) order[k] = k;
  for (std::size_t k = 0; k < N; ++k) {
    std::size_t best = k;
    for (std::size_t j = k + 1; j < N; ++j)
      if (a[order[j]][order[j]] < a[order[best]][order[best]]) best = j;
    const std::size_t tmp = order[k];
    order[k] = order[best];
    order[best] = tmp;
  }
  for (std::size_t k = 0; k < N; ++k) {
    out.values[k] = a[order[k]][order[k]];
    for (std::size_t i = 0; i < N; ++i) out.vectors[i][k] = v[i][order[k]];
  }
  return out;
}

// The singular values (decreasing) and right singular vectors (the columns
// of v, v[i][k] component i of vector k) of a data matrix D.
template <std::size_t N>
struct Svd {
  Vec<N> s{};
  Mat<N> v{};
};

// D's singular values and vectors from its moment matrix M = D^T D / n:
// the eigenvectors of M, and the square roots of its eigenvalues, clamped at
// 0 (rounding may leave the least a little negative), times nothing: the
// common factor sqrt(n) does not change any ratio the fits look at.
template <std::size_t N>
Svd<N> svd_from_moments(const Mat<N>& moments) {
  const SymmetricEigen<N> eig = jacobi_eigen<N>(moments);
  Svd<N> out;
  for (std::size_t k = 0; k < N; ++k) {
    const double lambda = eig.values[N - 1 - k];
    out.s[k] = std::sqrt(lambda > 0.0 ? lambda : 0.0);
    for (std::size_t i = 0; i < N; ++i) out.v[i][k] = eig.vectors[i][N - 1 - k];
  }
  return out;
}

// The square root Y = V diag(s) V^T of M = D^T D, from D's SVD.
template <std::size_t N>
Mat<N> root_of(const Svd<N>& svd) {
  Mat<N> y{};
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < N; ++k) sum += svd.v[i][k] * svd.s[k] * svd.v[j][k];
      y[i][j] = sum;
    }
  return y;
}

// Y^-1 x = V diag(1 / s) V^T x for the root Y of root_of (every s > 0).
template <std::size_t N>
Vec<N> solve_root(const Svd<N>& svd, const Vec<N>& x) {
  Vec<N> proj{};
  for (std::size_t k = 0; k < N; ++k) {
    double sum = 0.0;
    for (std::size_t i = 0; i < N; ++i) sum += svd.v[i][k] * x[i];
    proj[k] = sum / svd.s[k];
  }
  Vec<N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    double sum = 0.0;
    for (std::size_t k = 0; k < N; ++k) sum += svd.v[i][k] * proj[k];
    out[i] = sum;
  }
  return out;
}

// Y C Y for symmetric Y and C: the symmetric matrix whose eigenvectors
// turn M a = lambda C^-1 a (M = Y^2) into an ordinary eigenproblem. It is
// computed as (Y C) Y, then one triangle is mirrored into the other.
template <std::size_t N>
Mat<N> sandwich(const Mat<N>& y, const Mat<N>& c) {
  Mat<N> yc{};
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < N; ++k) sum += y[i][k] * c[k][j];
      yc[i][j] = sum;
    }
  Mat<N> out{};
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i; j < N; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < N; ++k) sum += yc[i][k] * y[k][j];
      out[i][j] = out[j][i] = sum;
    }
  return out;
}

// The Cholesky factor L (lower, L L^T = A) of a symmetric positive
// definite A; false when a pivot is not positive and finite.
template <std::size_t N>
bool cholesky(const Mat<N>& a, Mat<N>& l) {
  l = Mat<N>{};
  for (std::size_t j = 0; j < N; ++j) {
    double d = a[j][j];
    for (std::size_t k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    l[j][j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < N; ++i) {
      double e = a[i][j];
      for (std::size_t k = 0; k < j; ++k) e -= l[i][k] * l[j][k];
      l[i][j] = e / l[j][j];
    }
  }
  return true;
}

// Solves L L^T x = b.
template <std::size_t N>
Vec<N> cholesky_solve(const Mat<N>& l, Vec<N> b) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t k = 0; k < i; ++k) b[i] -= l[i][k] * b[k];
    b[i] /= l[i][i];
  }
  for (std::size_t i = N; i-- > 0;) {
    for (std::size_t k = i + 1; k < N; ++k) b[i] -= l[k][i] * b[k];
    b[i] /= l[i][i];
  }
  return b;
}

}  // namespace curvalo::fitting
