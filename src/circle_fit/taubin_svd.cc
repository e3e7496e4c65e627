// Taubin's algebraic circle fit, solved by SVD.
//
// G. Taubin, "Estimation of planar curves, surfaces and nonplanar space
// curves defined by implicit equations", IEEE Trans. PAMI 13(11), 1991.
// The points are centred on their centroid (mx, my) and the circle is
// written k·(xc² + yc²) + g1·xc + g2·yc − k·mz = 0. Scaling the centred
// squared radii z to z0 = (z − mz) / s with s = 2·√mz turns Taubin's
// generalised eigenproblem into the smallest right singular vector
// (g0, g1, g2) of the n × 3 matrix [z0 xc yc]; then k = g0 / s and the
// centre is (mx − g1 / (2k), my − g2 / (2k)).
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "circle_fit/fits.h"
#include "errors/internal_failure.h"
#include "linalg/matrix.h"
#include "linalg/svd.h"

namespace curvalo::circle_fit {
namespace {

std::vector<double> centred(const std::vector<double>& values, double centre) {
  std::vector<double> result(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) result[i] = values[i] - centre;
  return result;
}

bool all_finite(const linalg::ColumnMajorMatrix& m) {
  for (double v : m.data()) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

errors::Expected<Point, errors::InvalidArgument> taubin_svd(const std::vector<double>& xs,
                                                            const std::vector<double>& ys) {
  const double mx = mean(xs);
  const double my = mean(ys);
  const std::vector<double> xc = centred(xs, mx);
  const std::vector<double> yc = centred(ys, my);

  const std::size_t n = std::min(xs.size(), ys.size());
  std::vector<double> z(n);
  for (std::size_t i = 0; i < n; ++i) z[i] = xc[i] * xc[i] + yc[i] * yc[i];
  const double mz = mean(z);

  const double s = 2.0 * std::sqrt(mz);
  std::vector<double> z0(n);
  for (std::size_t i = 0; i < n; ++i) z0[i] = (z[i] - mz) / s;

  // Lists of different lengths fail here, when the columns are stacked, and
  // so before the emptiness check: one empty list beside a non-empty one is
  // a length mismatch, not an empty cloud.
  auto design = linalg::stack_columns({z0, xc, yc});
  if (!design) errors::fail_unexpected(design.error());

  if (n == 0) {
    return errors::unexpected(errors::InvalidArgument{"taubin_svd() needs at least one point"});
  }

  // One point or coincident points (s = 0, so z0 = 0/0), non-finite
  // coordinates and coordinates whose squares overflow all leave a NaN or an
  // infinity in the matrix. There is no centre to find, and OpenBLAS's
  // dgesvd_ may never return on an infinite entry, so the SVD is not asked.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (!all_finite(design.value())) return Point{kNaN, kNaN};

  auto vt = linalg::right_singular_vectors(std::move(design).value());
  if (!vt) errors::fail_unexpected(vt.error());

  // The right singular vector of the smallest singular value.
  const double g0 = vt.value()(2, 0);
  const double g1 = vt.value()(2, 1);
  const double g2 = vt.value()(2, 2);

  const double k = g0 / s;
  const double cx = mx + ((-g1) / k) * 0.5;
  const double cy = my + ((-g2) / k) * 0.5;
  return Point{cx, cy};
}

}  // namespace curvalo::circle_fit
