// Taubin's and the Hyper circle fit on a centred, scaled cloud.
//
// A circle is A z + B x + C y + D = 0 with z = x^2 + y^2. With the weighted
// moments M = mean of w [z x y 1]^T [z x y 1], both fits minimise A^T M A
// under a quadratic constraint A^T N A = 1 (G. Taubin, IEEE PAMI 13, 1991;
// K. Al-Sharadqah and N. Chernov, "Error analysis for circle fitting
// algorithms", Electron. J. Statist. 3, 2009). On centred data (weighted
// means of x and y zero, zbar the weighted mean of z):
//   Taubin: N = [[4 zbar, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 0]]
//   Hyper:  N = [[8 zbar, 0, 0, 2], [0, 1, 0, 0], [0, 0, 1, 0], [2, 0, 0, 0]]
// Writing D' = D + zbar A, the column of D' is orthogonal to the others, so
// M = blockdiag(M3, 1) with M3 the moments of [z - zbar, x, y]. With
// q = sqrt(zbar), u0 = 2 q A and the column (z - zbar) / (2 q):
//   Taubin is the least right singular vector of the data matrix of
//   [(z - zbar) / (2 q), x, y] (D' = 0);
//   Hyper, with u3 = D' / q, has N = [[1, 0, 0, 1], [0, 1, 0, 0],
//   [0, 0, 1, 0], [1, 0, 0, 0]] and M = blockdiag(M3', q^2); the solution is
//   Y^-1 times the eigenvector of Y N^-1 Y of the least positive eigenvalue
//   (the second least: N^-1 has one negative eigenvalue), Y = M^(1/2), as in
//   Al-Sharadqah and Chernov's SVD-based form.
// M3' comes from one pass over the centred, scaled points (Al-Sharadqah and
// Chernov's own codes also work from these moments), its eigen-decomposition
// from Jacobi rotations.
#include <cmath>

#include "fitting/frame_circle.h"
#include "fitting/messages.h"
#include "fitting/pairs.h"
#include "fitting/small_matrix.h"

namespace curvalo::fitting {
namespace {

// Below this ratio of the least to the largest singular value the points
// lie on the circle to working precision: the least singular vector is the
// answer of both fits. The singular values come from the moment matrix,
// whose eigenvalues carry an absolute error of about 1e-16 of the largest,
// so a ratio below about 1e-8 is rounding; and where the noise is this
// small the two fits differ by far less than it.
constexpr double kExactFit = 1e-7;
// Two singular values this small: the points fix a family of circles (all
// in one or two places).
constexpr double kRankDeficient = 1e-7;

// The weighted second moments.
enum : std::size_t { kM00, kM01, kM02, kM11, kM12, kM22, kSums };

struct Moments {
  double zbar = 0.0;
  double q = 0.0;  // sqrt(zbar)
  Svd<3> svd;
};

errors::Expected<Moments, errors::InvalidArgument> moments(const Cloud& cloud) {
  const std::size_t n = cloud.size();
  const auto& x = cloud.x;
  const auto& y = cloud.y;
  struct Sums {
    double w = 0.0, wz = 0.0;
  };
  const Sums sums = accumulate(n, Sums{}, [&](Sums& a, std::size_t i) {
    a.w += cloud.weight(i);
    a.wz += cloud.weight(i) * (x[i] * x[i] + y[i] * y[i]);
  });
  const double sw = sums.w, swz = sums.wz;
  Moments out;
  out.zbar = swz / sw;
  out.q = std::sqrt(out.zbar);
  // The weighted second moments of c = [(z - zbar) / (2 q), x, y], in a
  // second pass so that z - zbar is formed point by point.
  const double half_over_q = 0.5 / out.q;
  const auto sec = accumulate_pairs<kSums>(cloud, [&](auto& a, auto xi, auto yi, auto wi) {
    const auto c0 = (xi * xi + yi * yi - out.zbar) * half_over_q;
    const auto wc0 = wi * c0, wx = wi * xi;
    a[kM00] += wc0 * c0;
    a[kM01] += wc0 * xi;
    a[kM02] += wc0 * yi;
    a[kM11] += wx * xi;
    a[kM12] += wx * yi;
    a[kM22] += wi * yi * yi;
  });
  const double m00 = sec[kM00], m01 = sec[kM01], m02 = sec[kM02], m11 = sec[kM11], m12 = sec[kM12],
               m22 = sec[kM22];
  const Mat<3> moments = {{{m00 / sw, m01 / sw, m02 / sw},
                           {m01 / sw, m11 / sw, m12 / sw},
                           {m02 / sw, m12 / sw, m22 / sw}}};
  // The singular values and right singular vectors of the weighted data
  // matrix.
  out.svd = svd_from_moments<3>(moments);
  const auto& s = out.svd.s;
  if (!(s[1] > kRankDeficient * s[0])) return invalid(messages::kNoFiniteCircle);
  return out;
}

// The circle of A z + B x + C y + D = 0 with D = D' - zbar A.
FrameResult circle_of(double a_coef, double b_coef, double c_coef, double d_prime, double zbar) {
  if (a_coef == 0.0) return invalid(messages::kNoFiniteCircle);
  const double a = -b_coef / (2.0 * a_coef);
  const double b = -c_coef / (2.0 * a_coef);
  const double r2 = a * a + b * b + zbar - d_prime / a_coef;
  if (!(r2 > 0.0)) return invalid(messages::kNoFiniteCircle);
  return finite_circle(a, b, std::sqrt(r2));
}

FrameResult least_singular(const Moments& m) {
  const auto& v = m.svd.v;
  return circle_of(v[0][2] / (2.0 * m.q), v[1][2], v[2][2], 0.0, m.zbar);
}

}  // namespace

FrameResult finite_circle(double a, double b, double r) {
  if (!(std::isfinite(a) && std::isfinite(b) && r > 0.0 && r <= kMaxFrameRadius))
    return invalid(messages::kNoFiniteCircle);
  return FrameCircle{a, b, r};
}

FrameResult taubin_fit(const Cloud& cloud) {
  auto m = moments(cloud);
  if (!m) return errors::unexpected(std::move(m).error());
  return least_singular(m.value());
}

FrameResult hyper_fit(const Cloud& cloud) {
  auto mm = moments(cloud);
  if (!mm) return errors::unexpected(std::move(mm).error());
  const Moments& m = mm.value();
  const auto& s = m.svd.s;
  if (!(s[2] > kExactFit * s[0])) return least_singular(m);

  // Y = blockdiag(V S V^T, q), N^-1 = [[0, 0, 0, 1], [0, 1, 0, 0], [0, 0, 1, 0], [1, 0, 0, -1]].
  const Mat<3> root = root_of<3>(m.svd);
  Mat<4> y{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) y[i][j] = root[i][j];
  y[3][3] = m.q;
  const Mat<4> n_inv = {
      {{0.0, 0.0, 0.0, 1.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {1.0, 0.0, 0.0, -1.0}}};
  const SymmetricEigen<4> eig = jacobi_eigen<4>(sandwich<4>(y, n_inv));

  // u = Y^-1 A*, A* the eigenvector of the second least eigenvalue.
  const Vec<3> u = solve_root<3>(m.svd, {eig.vectors[0][1], eig.vectors[1][1], eig.vectors[2][1]});
  const double u3 = eig.vectors[3][1] / m.q;
  return circle_of(u[0] / (2.0 * m.q), u[1], u[2], u3 * m.q, m.zbar);
}

}  // namespace curvalo::fitting
