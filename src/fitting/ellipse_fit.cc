// fit_ellipse, and the conversions of OpenCV's boxes.
//
// R. Halir and J. Flusser, "Numerically stable direct least squares fitting
// of ellipses", WSCG 1998 (after A. Fitzgibbon, M. Pilu and R. Fisher, IEEE
// PAMI 21, 1999). The conic a x^2 + b x y + c y^2 + d x + e y + f = 0 with
// a1 = (a, b, c), a2 = (d, e, f) minimises |D1 a1 + D2 a2| (D1 the rows
// [x^2, x y, y^2], D2 the rows [x, y, 1]) under a1^T C1 a1 = 4 a c - b^2 = 1,
// C1 = [[0, 0, 2], [0, -1, 0], [2, 0, 0]]. For fixed a1, a2 = -S3^-1 S2^T a1,
// which leaves M a1 = lambda C1 a1 with M = S1 - S2 S3^-1 S2^T the Schur
// complement, and the ellipse is the eigenvector of the one positive
// lambda. The scatter matrices come from one pass over the centred, scaled
// points; S3 = L L^T by Cholesky, R12 = L^-1 S2^T, M = S1 - R12^T R12 and
// a2 = -L^-T R12 a1. Then, as for the Hyper circle, a1 = Y^-1 times the
// eigenvector of Y C1^-1 Y of the largest (the only positive) eigenvalue,
// Y = M^(1/2) from M's eigen-decomposition. Data that fit exactly (M's
// least eigenvalue negligible) give a1 straight from that eigenvector.
#include "fitting/ellipse_fit.h"

#include <cmath>
#include <numbers>
#include <string>

#include "fitting/cloud.h"
#include "fitting/fixed_atan.h"
#include "fitting/messages.h"
#include "fitting/pairs.h"
#include "fitting/small_matrix.h"

namespace curvalo::fitting {

namespace {

// An angle in degrees brought into (-90, 90]. fmod is exact, so the
// reduction adds no rounding of its own.
double half_turn_degrees(double degrees) {
  double d = std::fmod(degrees, 180.0);
  if (d > 90.0) d -= 180.0;
  if (d <= -90.0) d += 180.0;
  return d;
}

// The same ratios as for the circles: a least singular value this small is
// an exact fit (the singular values come from the eigenvalues of M, with an
// absolute error of about 1e-16 of the largest), and the points fix a conic
// only if the next is larger.
constexpr double kExactFit = 1e-7;
constexpr double kRankDeficient = 1e-7;

// 4ac - b^2 at most this much of a^2 + b^2 + c^2: a parabola to rounding.
// (A true ellipse of axis ratio q has about 4 q^2 here.)
constexpr double kDegenerateConic = 1e-12;
// The two eigenvalues of the quadratic form this close: a circle to
// rounding, whose axis has no direction; its angle is 0.
constexpr double kRound = 1e-12;

// The sums of the monomials of degree 1 to 4 the scatter matrices hold.
// clang-format off
enum : std::size_t {
  kX, kY, kXX, kXY, kYY, kXXX, kXXY, kXYY, kYYY, kXXXX, kXXXY, kXXYY, kXYYY, kYYYY, kSums
};
// clang-format on

}  // namespace

errors::Expected<Ellipse, errors::InvalidArgument> fit_ellipse(std::span<const double> xs,
                                                               std::span<const double> ys) {
  auto made = make_cloud(xs, ys, {}, 5, messages::kTooFewEllipsePoints);
  if (!made) {
    if (made.error().message == messages::kCoincident) return invalid(messages::kNoEllipse);
    return errors::unexpected(std::move(made).error());
  }
  const Cloud& cloud = made.value();
  const auto sums = accumulate_pairs<kSums>(cloud, [&](auto& m, auto x, auto y, auto) {
    const auto xx = x * x, xy = x * y, yy = y * y;
    m[kX] += x;
    m[kY] += y;
    m[kXX] += xx;
    m[kXY] += xy;
    m[kYY] += yy;
    m[kXXX] += xx * x;
    m[kXXY] += xx * y;
    m[kXYY] += x * yy;
    m[kYYY] += yy * y;
    m[kXXXX] += xx * xx;
    m[kXXXY] += xx * xy;
    m[kXXYY] += xx * yy;
    m[kXYYY] += xy * yy;
    m[kYYYY] += yy * yy;
  });
  const double n = static_cast<double>(cloud.size());
  // The mean scatter matrices of D2 = [x, y, 1] and D1 = [x^2, x y, y^2].
  const Mat<3> s3 = {{{sums[kXX] / n, sums[kXY] / n, sums[kX] / n},
                      {sums[kXY] / n, sums[kYY] / n, sums[kY] / n},
                      {sums[kX] / n, sums[kY] / n, 1.0}}};
  const Mat<3> s2t = {{{sums[kXXX] / n, sums[kXXY] / n, sums[kXYY] / n},
                       {sums[kXXY] / n, sums[kXYY] / n, sums[kYYY] / n},
                       {sums[kXX] / n, sums[kXY] / n, sums[kYY] / n}}};
  const Mat<3> s1 = {{{sums[kXXXX] / n, sums[kXXXY] / n, sums[kXXYY] / n},
                      {sums[kXXXY] / n, sums[kXXYY] / n, sums[kXYYY] / n},
                      {sums[kXXYY] / n, sums[kXYYY] / n, sums[kYYYY] / n}}};
  // S3 = L L^T; collinear points leave [x, y, 1] of rank 2.
  Mat<3> l;
  if (!cholesky<3>(s3, l)) return invalid(messages::kNoEllipse);
  for (std::size_t k = 1; k < 3; ++k)
    if (!(l[k][k] > kRankDeficient * l[0][0])) return invalid(messages::kNoEllipse);
  // R12 = L^-1 S2^T, column by column, and the Schur complement
  // M = S1 - R12^T R12 = S1 - S2 S3^-1 S2^T.
  Mat<3> r12{};
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t i = 0; i < 3; ++i) {
      double sum = s2t[i][j];
      for (std::size_t k = 0; k < i; ++k) sum -= l[i][k] * r12[k][j];
      r12[i][j] = sum / l[i][i];
    }
  Mat<3> schur{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = i; j < 3; ++j) {
      double sum = s1[i][j];
      for (std::size_t k = 0; k < 3; ++k) sum -= r12[k][i] * r12[k][j];
      schur[i][j] = schur[j][i] = sum;
    }
  // The singular values and vectors of the data matrix M is the moment
  // matrix of.
  const Svd<3> svd = svd_from_moments<3>(schur);
  const auto& sv = svd.s;
  const auto& v = svd.v;
  if (!(sv[1] > kRankDeficient * sv[0])) return invalid(messages::kNoEllipse);

  Vec<3> a1{};
  if (!(sv[2] > kExactFit * sv[0])) {
    for (std::size_t i = 0; i < 3; ++i) a1[i] = v[i][2];
  } else {
    const Mat<3> c1_inv = {{{0.0, 0.0, 0.5}, {0.0, -1.0, 0.0}, {0.5, 0.0, 0.0}}};
    const SymmetricEigen<3> eig = jacobi_eigen<3>(sandwich<3>(root_of<3>(svd), c1_inv));
    a1 = solve_root<3>(svd, {eig.vectors[0][2], eig.vectors[1][2], eig.vectors[2][2]});
  }
  // a2 = -S3^-1 S2^T a1 = -L^-T (R12 a1), by back substitution.
  Vec<3> a2{};
  for (std::size_t i = 3; i-- > 0;) {
    double sum = 0.0;
    for (std::size_t k = 0; k < 3; ++k) sum += r12[i][k] * a1[k];
    for (std::size_t k = i + 1; k < 3; ++k) sum += l[k][i] * a2[k];
    a2[i] = -sum / l[i][i];
  }

  double a = a1[0], b = a1[1], c = a1[2];
  const double d = a2[0], e = a2[1];
  double f = a2[2];
  // A conic this close to a parabola (points exactly on one, or on a line
  // pair) is no ellipse: what rounding leaves of 4ac - b^2 > 0 fixes none.
  const double disc = 4.0 * a * c - b * b;
  if (!(disc > kDegenerateConic * (a * a + b * b + c * c)) || !std::isfinite(disc))
    return invalid(messages::kNoEllipse);
  // The centre solves [[2a, b], [b, 2c]] (x0, y0) = -(d, e); f0 is the
  // conic's value there.
  const double x0 = (b * e - 2.0 * c * d) / disc;
  const double y0 = (b * d - 2.0 * a * e) / disc;
  f = f + (d * x0 + e * y0) / 2.0;
  if (a + c < 0.0) {
    a = -a;
    b = -b;
    c = -c;
    f = -f;
  }
  // The quadratic form's eigenvalues; the smaller from the determinant,
  // free of the cancellation of mean - h.
  const double half_diff = (a - c) / 2.0, half_b = b / 2.0;
  const double h = std::sqrt(half_diff * half_diff + half_b * half_b);
  const double big = (a + c) / 2.0 + h;
  const double small = (disc / 4.0) / big;
  if (!(-f > 0.0) || !(small > 0.0)) return invalid(messages::kNoEllipse);
  const double major = std::sqrt(-f / small), minor = std::sqrt(-f / big);
  // The eigenvector of `big` is at 0.5 atan2(b, a - c); the major axis is
  // across it, brought into (-pi/2, pi/2].
  double angle = 0.0;
  if (h > kRound * big) {
    angle = 0.5 * fixed_atan2(b, a - c) + std::numbers::pi / 2.0;
    if (angle > std::numbers::pi / 2.0) angle -= std::numbers::pi;
  }
  Ellipse out{cloud.mx + cloud.scale * x0, cloud.my + cloud.scale * y0, cloud.scale * major,
              cloud.scale * minor, angle};
  if (!(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.major_axis) &&
        out.minor_axis > 0.0))
    return invalid(messages::kNoEllipse);
  return out;
}

errors::Expected<Ellipse, errors::InvalidArgument> ellipse_from_opencv(const OpenCvBox& box) {
  if (!(std::isfinite(box.cx) && std::isfinite(box.cy) && std::isfinite(box.angle_degrees) &&
        std::isfinite(box.width) && std::isfinite(box.height) && box.width > 0.0 &&
        box.height > 0.0))
    return invalid(messages::kBadBox);
  const bool along = box.width >= box.height;
  const double degrees = half_turn_degrees(along ? box.angle_degrees : box.angle_degrees + 90.0);
  return Ellipse{box.cx, box.cy, (along ? box.width : box.height) / 2.0,
                 (along ? box.height : box.width) / 2.0, degrees * (std::numbers::pi / 180.0)};
}

errors::Expected<OpenCvBox, errors::InvalidArgument> ellipse_to_opencv(const Ellipse& ellipse) {
  if (!(std::isfinite(ellipse.x) && std::isfinite(ellipse.y) && std::isfinite(ellipse.angle) &&
        std::isfinite(ellipse.major_axis) && std::isfinite(ellipse.minor_axis) &&
        ellipse.major_axis > 0.0 && ellipse.minor_axis > 0.0))
    return invalid(messages::kBadEllipse);
  // Semi-axes given the wrong way round still give the box of that ellipse.
  const bool along = ellipse.major_axis >= ellipse.minor_axis;
  const double degrees = ellipse.angle * (180.0 / std::numbers::pi);
  return OpenCvBox{ellipse.x, ellipse.y, 2.0 * (along ? ellipse.major_axis : ellipse.minor_axis),
                   2.0 * (along ? ellipse.minor_axis : ellipse.major_axis),
                   half_turn_degrees(along ? degrees : degrees + 90.0)};
}

}  // namespace curvalo::fitting
